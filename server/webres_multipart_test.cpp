// Multipart form data parsed by the request object, and saving the uploads.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <set>

#include "server/test_support.h"
#include "server/webres.h"
#include "server/websrv1.h"

namespace quorvel {
namespace {

using test::makeRequest;
using test::TGlobalsGuard;
using test::TLogCapture;
using test::TTempDir;

// The Content-Type header carries this value, and the body lines put "--" before it.
const std::string kBoundary = "----formXYZ";

struct TPart {
  std::string name;
  // An empty fileName stands for a file input with no file chosen.
  std::string fileName;  // "-" for a text field without filename parameter
  std::string data;
};

// A form body as a browser sends it, with line break lb.
std::string formBody(const std::vector<TPart>& parts, const std::string& lb = "\r\n") {
  std::string b;
  for (const TPart& p : parts) {
    b += "--" + kBoundary + lb + "Content-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.fileName != "-") b += "; filename=\"" + p.fileName + "\"";
    b += lb;
    // Only file parts get a Content-Type line, as browsers send them.
    if (p.fileName != "-") b += "Content-Type: application/octet-stream" + lb;
    // The blank line ends the headers. The break after the data comes before the next boundary
    // line, so it is not part of the data.
    b += lb + p.data + lb;
  }
  // The closing line is the boundary with "--" after it.
  return b + "--" + kBoundary + "--" + lb;
}

// Bytes that look like the body's own structure: line breaks, dashes, part of the boundary.
std::string fileBytes(size_t n) {
  std::string s;
  // Every seventh piece is CR LF, two dashes and the first five characters of the boundary. The
  // other bytes are char(i), so the content holds zero bytes and near-markers the parser must not
  // stop at.
  for (size_t i = 0; s.size() < n; ++i)
    s += (i % 7 == 0) ? std::string("\r\n--" + kBoundary.substr(0, 5)) : std::string(1, char(i));
  return s.substr(0, n);
}

class MultipartTest : public ::testing::Test {
 protected:
  MultipartTest() { HtmlPath = dir / "html"; }
  // ExtensionFilters sets the global DefaultUpExt, which is reset here for later tests.
  ~MultipartTest() override { DefaultUpExt.clear(); }

  // A form posted to target; saving takes absolute folder names unless absolute is false.
  TWebRes& post(const std::string& body, const std::string& target = "/up/",
                bool absolute = true) {
    THttpRequest r = makeRequest(target, 8080, "POST", body,
                                 "multipart/form-data; boundary=" + kBoundary);
    TWebRes& wr = make(std::move(r));
    // A FilePath of "/" makes getFileName use an absolute folder as it stands.
    if (absolute) wr.FilePath = "/";
    return wr;
  }
  TWebRes& make(THttpRequest r) {
    // The TWebRes keeps the request and response it is built on. A deque's push_back leaves the
    // earlier elements where they are, so older objects stay valid.
    reqs.push_back(std::move(r));
    resps.emplace_back();
    objs.push_back(std::make_unique<TWebRes>(reqs.back(), resps.back(), ws));
    return *objs.back();
  }

  // The names of the files in folder.
  static std::set<std::string> files(const std::string& folder) {
    std::set<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      r.insert(e.path().filename().string());
    return r;
  }

  // Members are destroyed in reverse order: the objects go first, and the globals guard goes last.
  TGlobalsGuard globals;
  TTempDir dir;
  TWebSrv ws;
  std::deque<THttpRequest> reqs;
  std::deque<THttpResponse> resps;
  std::vector<std::unique_ptr<TWebRes>> objs;
};

// ---- parsing --------------------------------------------------------------------------------

TEST_F(MultipartTest, FieldsAndFileIndexWithEitherLineBreak) {
  // The same 1000 bytes are posted once with CR LF and once with LF breaks. The index entry must
  // give the photo's offset in the body, its length and its name.
  const std::string photo = fileBytes(1000);
  for (const std::string lb : {"\r\n", "\n"}) {
    const std::string body = formBody(
        {{"a", "-", "1"}, {"b", "-", "zwei Wörter"}, {"f", "photo.jpg", photo}}, lb);
    TWebRes& wr = post(body);
    const std::string what = lb.size() == 2 ? "CR LF" : "LF";
    EXPECT_EQ(wr.params.value("a"), "1") << what;
    EXPECT_EQ(wr.params.value("b"), "zwei Wörter") << what;
    EXPECT_EQ(wr.params.value("f"), "photo.jpg") << what;
    ASSERT_EQ(wr.UpFiles->size(), 1u) << what;
    const size_t start = body.find(photo);
    // The index entry's length excludes the break before the boundary, so it is exactly 1000.
    EXPECT_EQ(wr.UpFiles->lines()[0], "f=" + std::to_string(start) + ";1000;photo.jpg") << what;
  }
}

TEST_F(MultipartTest, FieldEdgeCases) {
  struct Case {
    const char* what;
    std::vector<TPart> parts;
    std::vector<std::string> params;  // expected lines of params
    std::vector<std::string> names;   // expected file names in UpFiles
  } cases[] = {
      {"empty file input", {{"f", "", ""}, {"a", "-", "1"}}, {"a=1"}, {}},
      {"client path",
       {{"f", "C:\\Users\\x\\photo.jpg", "data"}},
       {"f=C:\\Users\\x\\photo.jpg"},
       {"photo.jpg"}},
      {"no second decoding", {{"t", "-", "a+b%41"}}, {"t=a+b%41"}, {}},
      {"names are decoded", {{"n%41me", "-", "v"}}, {"nAme=v"}, {}},
      {"empty text field", {{"e", "-", ""}, {"a", "-", "1"}}, {"a=1"}, {}},
      {"upper-case file name", {{"f", "PHOTO.JPG", "x"}}, {"f=PHOTO.JPG"}, {"PHOTO.JPG"}},
  };
  // Each case posts its own form. The file names are compared as the text after the last ';' of
  // each index entry.
  for (const Case& c : cases) {
    TWebRes& wr = post(formBody(c.parts));
    EXPECT_EQ(wr.params.lines(), c.params) << c.what;
    std::vector<std::string> names;
    for (const std::string& l : wr.UpFiles->lines()) names.push_back(l.substr(l.rfind(';') + 1));
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST_F(MultipartTest, UnterminatedPartIsDropped) {
  std::string body = formBody({{"a", "-", "1"}, {"f", "x.txt", "abc"}});
  // A third file part follows, with content but no boundary after it.
  body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"g\"; filename=\"y.txt\""
          "\r\n\r\nno end";
  // Removing the closing line, which is "--", the boundary, "--" and CR LF (six bytes more than
  // the boundary), makes the added part run to the end of the body.
  body.erase(body.find("--" + kBoundary + "--"), kBoundary.size() + 6);
  TWebRes& wr = post(body);
  EXPECT_EQ(wr.params.value("a"), "1");
  EXPECT_EQ(wr.params.value("f"), "x.txt");
  // The unterminated part leaves no parameter and no index entry. The parts before it stay.
  EXPECT_EQ(wr.params.value("g"), "");
  EXPECT_EQ(wr.UpFiles->size(), 1u);
}

TEST_F(MultipartTest, BadEscapeInANameFailsCreation) {
  // Parsing runs while the object is created, so a bad escape in a part name is thrown by post.
  EXPECT_THROW(post(formBody({{"a%zz", "-", "1"}})), std::invalid_argument);
}

TEST_F(MultipartTest, NoBodyNoIndex) {
  // An empty body has no line break, so parsing ends at once and the index stays empty.
  TWebRes& wr = post("");
  ASSERT_NE(wr.UpFiles, nullptr);
  EXPECT_TRUE(wr.UpFiles->empty());
  EXPECT_EQ(wr.SaveUploads(dir / "html", ""), 0);
}

// ---- saving ---------------------------------------------------------------------------------

TEST_F(MultipartTest, ExtensionFilters) {
  // The five files cover lower and upper case, an extension to exclude, and no extension at all.
  const std::string body = formBody({{"f1", "photo.jpg", "j"},
                                     {"f2", "PHOTO.JPG", "J"},
                                     {"f3", "notes.txt", "t"},
                                     {"f4", "run.exe", "e"},
                                     {"f5", "README", "r"}});
  struct Case {
    const char* filter;
    const char* defaultExt;
    std::set<std::string> saved;
  } cases[] = {
      {"jpg,png", "", {"photo.jpg"}},  // items compared with case
      {"*,-exe", "", {"photo.jpg", "PHOTO.JPG", "notes.txt", "README"}},
      {"", "", {"photo.jpg", "PHOTO.JPG", "notes.txt", "run.exe", "README"}},
      {"", "txt", {"notes.txt"}},      // the default filter
      {"-exe", "", {}},                // no "*": only listed extensions pass
      {"*,-", "", {"photo.jpg", "PHOTO.JPG", "notes.txt", "run.exe"}},  // "-": no extension
  };
  int n = 0;
  for (const Case& c : cases) {
    // The default applies only to the cases that pass an empty filter.
    DefaultUpExt = c.defaultExt;
    // Each case saves into a fresh folder, out1 to out6. out3 is the case that saves all five
    // files.
    const std::string folder = dir / ("out" + std::to_string(++n));
    std::filesystem::create_directories(folder);
    TWebRes& wr = post(body);
    EXPECT_EQ(wr.SaveUploads(folder, c.filter), static_cast<int>(c.saved.size())) << c.filter;
    EXPECT_EQ(files(folder), c.saved) << c.filter << " / " << c.defaultExt;
  }
  // out3 holds PHOTO.JPG with its own content, so it was not mixed up with photo.jpg.
  EXPECT_EQ(TTempDir::read(dir / "out3/PHOTO.JPG"), "J");
}

TEST_F(MultipartTest, NumberingMessagesAndLog) {
  TLogCapture log(TLogCapture::TTap::Hook);
  const std::string folder = dir / "out";
  std::filesystem::create_directories(folder);
  // Both parts name photo.jpg, so the second is numbered.
  TWebRes& wr = post(formBody({{"a", "photo.jpg", "first"}, {"b", "photo.jpg", "second"}}));
  EXPECT_EQ(wr.SaveUploads(folder, ""), 2);
  EXPECT_EQ(wr.Msg, "[uploaded]:<br>photo.jpg<br>photo(1).jpg<br>");
  EXPECT_EQ(TTempDir::read(folder + "/photo.jpg"), "first");
  EXPECT_EQ(TTempDir::read(folder + "/photo(1).jpg"), "second");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  // Each saved file writes one log line, and it ends with the client address of makeRequest and
  // the target path.
  EXPECT_TRUE(lines[1].ends_with(" 192.0.2.7 upload: " + folder + "/photo(1).jpg")) << lines[1];

  // photo.jpg and photo(1).jpg already exist, so the third upload becomes photo(2).jpg. The file
  // without an extension passes the empty filter.
  TWebRes& again = post(formBody({{"a", "photo.jpg", "third"}, {"n", "noext", "x"}}));
  again.addMsg("before");
  EXPECT_EQ(again.SaveUploads(folder, ""), 2);
  // Appended directly, without a "<br>" of addMsg in front.
  EXPECT_EQ(again.Msg, "before[uploaded]:<br>photo(2).jpg<br>noext<br>");
  EXPECT_EQ(TTempDir::read(folder + "/photo(2).jpg"), "third");
}

TEST_F(MultipartTest, FileNamesAreReducedToTheirLastComponent) {
  const std::string folder = dir / "out";
  std::filesystem::create_directories(folder);
  // The names reduce as follows: "../../x.txt" to x.txt, and the marked characters to '_'.
  // "C:\temp\.." reduces to "..", and "dir/" reduces to "". Those last two are skipped, which
  // leaves two files saved.
  TWebRes& wr = post(formBody({{"a", "../../x.txt", "x"},
                               {"b", "a&b'c*d?.txt", "y"},
                               {"c", "C:\\temp\\..", "z"},
                               {"d", "dir/", "w"}}));
  EXPECT_EQ(wr.SaveUploads(folder, ""), 2);
  EXPECT_EQ(files(folder), (std::set<std::string>{"x.txt", "a_b_c_d_.txt"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "../x.txt"));
}

TEST_F(MultipartTest, TargetFolderFollowsDocAndFilePath) {
  std::filesystem::create_directories(dir / "html/up");
  std::filesystem::create_directories(dir / "files/sub");
  // FilePath is not set here, so the folder is resolved from the document "/up/" under HtmlPath.
  TWebRes& byDoc = post(formBody({{"f", "a.txt", "1"}}), "/up/", false);
  EXPECT_EQ(byDoc.SaveUploads("", ""), 1);  // the folder the document names
  EXPECT_EQ(TTempDir::read(dir / "html/up/a.txt"), "1");
  TWebRes& byPath = post(formBody({{"f", "b.txt", "2"}}), "/up/", false);
  byPath.FilePath = dir / "files";
  EXPECT_EQ(byPath.SaveUploads("sub", ""), 1);
  EXPECT_EQ(TTempDir::read(dir / "files/sub/b.txt"), "2");
  // A folder that does not exist makes saving throw.
  TWebRes& missing = post(formBody({{"f", "c.txt", "3"}}), "/up/", false);
  EXPECT_THROW(missing.SaveUploads("nofolder", ""), std::runtime_error);
}

TEST_F(MultipartTest, BodyInATemporaryFile) {
  const std::string photo = fileBytes(5000);
  // The body is built with LF breaks and 5000 bytes of near-markers, then read from a file instead
  // of memory.
  const std::string body = formBody({{"a", "-", "1"}, {"f", "photo.jpg", photo}}, "\n");
  TTempDir::write(dir / "body", body);
  THttpRequest r = makeRequest("/up/", 8080, "POST", "", "multipart/form-data; boundary=" +
                                                           kBoundary);
  r.bodyFile = dir / "body";
  TWebRes& wr = make(std::move(r));
  wr.FilePath = "/";
  EXPECT_EQ(wr.params.value("a"), "1");
  ASSERT_EQ(wr.UpFiles->size(), 1u);
  EXPECT_EQ(wr.UpFiles->lines()[0],
            "f=" + std::to_string(body.find(photo)) + ";5000;photo.jpg");
  std::filesystem::create_directories(dir / "out");
  EXPECT_EQ(wr.SaveUploads(dir / "out", ""), 1);
  EXPECT_EQ(TTempDir::read(dir / "out/photo.jpg"), photo);
}

}  // namespace
}  // namespace quorvel
