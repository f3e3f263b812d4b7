// The JSON printer of a package report: `vsfx list --json` and
// `vsfx verify --json`.
#include <cstdio>
#include <string>

#include "archive/storage/date_time.h"
#include "builder/json_writer.h"
#include "builder/names.h"
#include "builder/package_report.h"

namespace builder {

namespace {

// Writes the "settings" object; every package text goes through Printable with the report's code
// page, so bytes that do not convert appear as \xNN instead of failing the output.
void WriteSettings(const PackageReport& report, JsonWriter* json) {
  const package::Descriptor& d = report.descriptor;
  const unsigned codePage = report.codePage;
  json->Key("settings");
  json->BeginObject();
  json->Key("product");
  json->String(Printable(d.productName, codePage));
  json->Key("setupCommand");
  json->String(Printable(d.setupCommand, codePage));
  json->Key("prefix");
  json->String(Printable(d.stripPrefix, codePage));
  json->Key("password");
  // Only whether a password is set is written, never its text.
  json->Bool(d.password[0] != '\0');
  json->Key("codePage");
  json->Number(codePage);
  json->Key("stub");
  // The stub's architecture follows from whether the image is PE32+.
  json->String(report.pe32plus ? "x86_64" : "i686");
  json->Key("fileCount");
  json->Number(d.fileCount);
  json->Key("blocks");
  json->Number(d.totalBlocks);
  json->Key("payloadOffset");
  json->Number(d.payloadOffset);
  json->Key("packageSize");
  json->Number(d.packageSize);
  json->Key("fileLength");
  json->Number(report.fileLength);
  json->Key("signed");
  json->Bool(report.signature);
  const package::PackageOptions& o = report.options;
  // Indexed by report.optionsRecord, which must stay within these three entries.
  static const char* const kRecord[] = {"none", "blank", "set"};
  json->Key("options");
  json->BeginObject();
  json->Key("record");
  json->String(kRecord[report.optionsRecord]);
  json->Key("wait");
  json->String(o.waitMode == package::kWaitTree ? "tree" : "setup");
  json->Key("noSms");
  json->Bool(o.Has(package::kOptionNoSms));
  json->Key("passArgs");
  json->String(o.Has(package::kOptionPassArgsLast) ? "last" : "first");
  json->Key("removeLeftovers");
  json->Bool(o.Has(package::kOptionRemoveLeftovers));
  json->EndObject();
  json->EndObject();
}

// "identity": the icon's images, the version resource, caption, elevation
// and the checksum (null when the resources cannot be read).
void WriteIdentity(const PackageReport& report, JsonWriter* json) {
  // The key is written first so that an unreadable identity still appears, as null.
  json->Key("identity");
  const IdentityView& view = report.identity;
  if (!report.identityRead) {
    json->Null();
    return;
  }
  json->BeginObject();
  json->Key("icon");
  json->BeginArray();
  for (const std::string& icon : view.icons) json->String(icon);
  json->EndArray();
  json->Key("version");
  if (view.hasVersion) {
    json->BeginObject();
    json->Key("FileVersionNumbers");
    json->String(view.fileVersion);
    for (const auto& field : view.versionStrings) {
      json->Key(field.first);
      json->String(field.second);
    }
    json->EndObject();
  } else {
    json->Null();
  }
  json->Key("caption");
  json->String(view.caption);
  json->Key("elevation");
  json->String(view.elevation);
  json->Key("checksumCorrect");
  // False both when no checksum was computed and when the computed one differs from the stored
  // one.
  json->Bool(report.checksumComputed && report.checksum == view.storedChecksum);
  json->EndObject();
}

// One element of "files": name and time come from the payload record, sizes, CRC and attributes
// from its ZIP member. The DOS date and time are written as YYYY-MM-DDThh:mm:ss with no time zone.
void WriteFile(const ReportFile& file, unsigned codePage, JsonWriter* json) {
  const PayloadEntry& entry = file.entry;
  const ImageMember& member = file.member;
  ZRDateTime t;
  t.FromDos(entry.dosDate, entry.dosTime);
  char time[64], crc[16];
  std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  // Eight lowercase hex digits, zero-padded.
  std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(member.crc));
  json->BeginObject();
  json->Key("name");
  json->String(Printable(entry.name, codePage));
  json->Key("size");
  json->Number(member.size);
  json->Key("compressedSize");
  json->Number(member.compressedSize);
  json->Key("time");
  json->String(time);
  json->Key("crc32");
  json->String(crc);
  ZRFileAttributes flags;
  flags.SetPacked(member.attributes);
  json->Key("attributes");
  json->BeginObject();
  const struct {
    const char* key;
    int flag;
  } kFlags[] = {{"readOnly", ZR_ATTR_READ_ONLY}, {"hidden", ZR_ATTR_HIDDEN},
                {"system", ZR_ATTR_SYSTEM}, {"archive", ZR_ATTR_ARCHIVE}};
  // All four attributes are written, true or false, so the object always has the same keys.
  for (const auto& f : kFlags) {
    json->Key(f.key);
    json->Bool(flags.Get(f.flag));
  }
  json->EndObject();
  json->EndObject();
}

// The array holds at most one entry, the report's single problem, and is empty when there is none.
void WriteProblems(const PackageReport& report, JsonWriter* json) {
  json->Key("sound");
  json->Bool(report.sound());
  json->Key("problems");
  json->BeginArray();
  if (report.hasProblem) {
    json->BeginObject();
    json->Key("class");
    json->String(report.problem.problemClass);
    json->Key("message");
    json->String(report.problem.message);
    json->EndObject();
  }
  json->EndArray();
}

}  // namespace

// Prints one JSON object for the whole report to stdout.
void PrintReportJson(const PackageReport& report) {
  JsonWriter json;
  json.BeginObject();
  json.Key("package");
  std::string utf8;
  // The path is converted from the native encoding when it can be, otherwise written as is.
  json.String(NativeToUtf8(report.path, &utf8) ? utf8 : report.path);
  // An unopened package gets "settings": null and no "identity" key; "files" and the problems are
  // written either way, from whatever the report holds.
  if (report.opened) {
    WriteSettings(report, &json);
    WriteIdentity(report, &json);
  } else {
    json.Key("settings");
    json.Null();
  }
  json.Key("files");
  json.BeginArray();
  for (const ReportFile& file : report.files) WriteFile(file, report.codePage, &json);
  json.EndArray();
  WriteProblems(report, &json);
  json.EndObject();
  std::fputs(json.text().c_str(), stdout);
}

}  // namespace builder
