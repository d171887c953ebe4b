// TWebUnit::DBProc: the table administration page. For now only the index of the master
// tables; the table pages (list, record, input, address search) come with the administration.
#include <string>

#include "app/webunit1.h"
#include "tableedit/WebDb1.h"
#include "util/text.h"

namespace quorvel {

void TWebUnit::DBProc(TWebRes& wr) {
  if (!dbOpen(&wr)) return;
  std::string c = "<h1>Tables</h1>";
  std::string names = "Address,Project,Activity";
  while (!names.empty()) {
    const std::string name = cutToken(names, ",");
    c += "<a href=\"?tab=" + name + "\"><div class=\"row\">" + name + "<br><i>*" +
         Wd.Tables.value(name) + "</i></div></a>\r\n";
  }
  wr.wVar("content", c, "v", true);
  wr.SendContent();
}

}  // namespace quorvel
