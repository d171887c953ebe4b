/*
 * Fills a local TFormatSettings, starting from its defaults, with the [Locale] values read through
 * rIni. It then assigns the whole struct to the global FormatSettings in one step at the end. A
 * key that is absent comes back as the empty default, and then the field keeps its value.
 */
#include "util/formatsettings.h"

#include <cctype>

#include "util/inifile.h"

namespace quorvel {

TFormatSettings FormatSettings;

namespace {

constexpr const char* kSection = "Locale";

void readSeparator(const std::string& file, const char* key, char& sep) {
  std::string v = rIni(kSection, key, "", file);
  if (v.size() == 1 && static_cast<unsigned char>(v[0]) < 0x80) sep = v[0];
}

void readFormat(const std::string& file, const char* key, std::string& format) {
  std::string v = rIni(kSection, key, "", file);
  if (!v.empty()) format = v;
}

}  // namespace

void loadFormatSettings(const std::string& iniFileName) {
  TFormatSettings fs;
  readFormat(iniFileName, "ShortDateFormat", fs.shortDateFormat);
  readFormat(iniFileName, "LongTimeFormat", fs.longTimeFormat);
  readFormat(iniFileName, "ShortTimeFormat", fs.shortTimeFormat);
  // This runs before DateSeparator is read, so an explicit key overrides it. For example,
  // "yyyy-mm-dd" gives '-', while a format made only of d, m and y letters keeps the default '.'.
  // Non-ASCII bytes are skipped.
  for (char c : fs.shortDateFormat) {
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l != 'd' && l != 'm' && l != 'y' && static_cast<unsigned char>(c) < 0x80) {
      fs.dateSeparator = c;
      break;
    }
  }
  readSeparator(iniFileName, "DateSeparator", fs.dateSeparator);
  readSeparator(iniFileName, "TimeSeparator", fs.timeSeparator);
  readSeparator(iniFileName, "DecimalSeparator", fs.decimalSeparator);
  readSeparator(iniFileName, "ThousandSeparator", fs.thousandSeparator);
  FormatSettings = fs;
}

}  // namespace quorvel
