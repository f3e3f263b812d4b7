// The JSON report of `vsfx list --json` and `vsfx verify --json`.
#include <cstdio>
#include <string>

#include "archive/storage/date_time.h"
#include "builder/cli.h"
#include "builder/identity.h"
#include "builder/json_writer.h"
#include "builder/names.h"
#include "builder/package_commands.h"
#include "builder/package_reader.h"
#include "builder/pe_image.h"
#include "platform/platform.h"

namespace builder {

namespace {

const char* ClassName(package::ProblemClass problemClass) {
  switch (problemClass) {
    case package::kUnwritable: return "cannot be installed";
    case package::kTooLong: return "too long";
    default: return "damaged";
  }
}

void WriteSettings(const PackageReader& reader, unsigned codePage, bool signature,
                   JsonWriter* json) {
  const package::Descriptor& d = reader.descriptor();
  json->Key("settings");
  json->BeginObject();
  json->Key("product");
  json->String(Printable(d.productName, codePage));
  json->Key("setupCommand");
  json->String(Printable(d.setupCommand, codePage));
  json->Key("prefix");
  json->String(Printable(d.stripPrefix, codePage));
  json->Key("password");
  json->Bool(d.password[0] != '\0');
  json->Key("codePage");
  json->Number(codePage);
  json->Key("stub");
  json->String(reader.resource().pe32plus ? "x86_64" : "i686");
  json->Key("fileCount");
  json->Number(d.fileCount);
  json->Key("blocks");
  json->Number(d.totalBlocks);
  json->Key("payloadOffset");
  json->Number(d.payloadOffset);
  json->Key("packageSize");
  json->Number(d.packageSize);
  json->Key("fileLength");
  json->Number(reader.fileLength());
  json->Key("signed");
  json->Bool(signature);
  const package::PackageOptions& o = reader.options();
  static const char* const kRecord[] = {"none", "blank", "set"};
  json->Key("options");
  json->BeginObject();
  json->Key("record");
  json->String(kRecord[reader.optionsRecord()]);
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
void WriteIdentity(PackageReader& reader, JsonWriter* json) {
  json->Key("identity");
  IdentityView view;
  std::string error;
  if (!ViewIdentity(reader.image(), &view, &error)) {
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
  uint32_t computed = 0;
  json->Key("checksumCorrect");
  json->Bool(reader.Checksum(&computed) && computed == view.storedChecksum);
  json->EndObject();
}

void WriteFile(const PayloadEntry& entry, const ImageMember& member, unsigned codePage,
               JsonWriter* json) {
  ZRDateTime t;
  t.FromDos(entry.dosDate, entry.dosTime);
  char time[64], crc[16];
  std::snprintf(time, sizeof time, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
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
  for (const auto& f : kFlags) {
    json->Key(f.key);
    json->Bool(flags.Get(f.flag));
  }
  json->EndObject();
  json->EndObject();
}

void WriteProblems(const std::string& error, const char* problemClass, JsonWriter* json) {
  json->Key("sound");
  json->Bool(error.empty());
  json->Key("problems");
  json->BeginArray();
  if (!error.empty()) {
    json->BeginObject();
    json->Key("class");
    json->String(problemClass);
    json->Key("message");
    json->String(error);
    json->EndObject();
  }
  json->EndArray();
}

}  // namespace

std::string AttributeLetters(uint16_t attributes) {
  ZRFileAttributes flags;
  flags.SetPacked(attributes);
  std::string letters = "----";
  if (flags.Get(ZR_ATTR_READ_ONLY)) letters[0] = 'R';
  if (flags.Get(ZR_ATTR_HIDDEN)) letters[1] = 'H';
  if (flags.Get(ZR_ATTR_SYSTEM)) letters[2] = 'S';
  if (flags.Get(ZR_ATTR_ARCHIVE)) letters[3] = 'A';
  return letters;
}

int PrintPackageJson(const std::string& path, unsigned codePage, bool decode) {
  JsonWriter json;
  json.BeginObject();
  json.Key("package");
  std::string utf8;
  json.String(NativeToUtf8(path, &utf8) ? utf8 : path);
  PackageReader reader(codePage);
  std::string error;
  platform::FileInfo info;
  if (platform::Stat(path.c_str(), &info) != 0 || info.directory ||
      !reader.Open(path, &error)) {
    if (error.empty()) error = path + " is no file that can be read";
    const char* problemClass = platform::Stat(path.c_str(), &info) != 0 || info.directory
                                   ? "unreadable"
                                   : ClassName(reader.problemClass());
    json.Key("settings");
    json.Null();
    json.Key("files");
    json.BeginArray();
    json.EndArray();
    WriteProblems(error, problemClass, &json);
  } else {
    WriteSettings(reader, codePage, reader.SignatureFollows(), &json);
    WriteIdentity(reader, &json);
    if (decode && !CheckPeStructure(reader.image(), reader.descriptor().payloadOffset, &error)) {
      error = "the program " + error;
    }
    json.Key("files");
    json.BeginArray();
    PayloadEntry entry;
    while (error.empty() && reader.Next(&entry, &error)) {
      ImageMember member;
      if (!reader.ReadImage(entry, decode, &member, &error)) break;
      WriteFile(entry, member, codePage, &json);
    }
    json.EndArray();
    if (error.empty()) reader.CheckEnd(&error);
    WriteProblems(error, ClassName(reader.problemClass()), &json);
  }
  json.EndObject();
  std::fputs(json.text().c_str(), stdout);
  return error.empty() ? kExitOk : kExitFailure;
}

}  // namespace builder
