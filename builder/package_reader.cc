/*
 * Reads and checks a package file through one platform handle. Open finds the descriptor resource
 * in the front of the file (at most kMaxImageRead bytes), checks its size, version, text fields,
 * counts and offsets, reads the options record and leaves position_ at the first payload record.
 * Next then walks the records in order, checking each one's bounds and name and collecting block
 * counts and clash keys; CheckEnd, called once Next has returned false with an empty error, judges
 * clashes and compares where the records ended with the descriptor. ReadImage and ExtractImage
 * open one record's ZIP image as a slice of the same file.
 */
#include "builder/package_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/engines/engine.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"
#include "builder/cli.h"
#include "builder/names.h"
#include "builder/pe_image.h"
#include "builder/storages.h"
#include "package/package_format.h"
#include "package/package_rules.h"
#include "platform/platform.h"

namespace builder {

namespace {

// The program image and its resources lie at the front of a package; more
// than this is never searched for them.
constexpr int64_t kMaxImageRead = 16 << 20;

// The library's numeric code and its text, as one message fragment.
std::string LibraryError(const ZRStatus& status) {
  return "error " + std::to_string(status.code) + ": " + status.ErrorText();
}

// A descriptor text field by byte offset and width; Open requires each, once unscrambled, to hold
// a NUL within its width.
struct TextField {
  const char* name;
  size_t offset, width;
};
const TextField kTextFields[] = {
    {"password", package::kOffPassword, package::kPasswordField},
    {"setup command", package::kOffSetupCommand, package::kSetupCommandField},
    {"product name", package::kOffProductName, package::kProductNameField},
    {"prefix", package::kOffStripPrefix, package::kStripPrefixField},
};

}  // namespace

PackageReader::~PackageReader() {
  if (handle_ >= 0) platform::Close(handle_);
}

// Seeks, then reads; a short read counts as failure like an error, so a true return means all
// length bytes were filled.
bool PackageReader::ReadAt(int64_t offset, void* buffer, long length) {
  if (platform::Seek(handle_, offset) != 0) return false;
  return platform::Read(handle_, buffer, length) == length;
}

// The certificate block must lie wholly after the package's payload and inside the file, and its
// eight-byte header, read as a little-endian length, revision and type, must match; with a block
// of 16 bytes, a header length of 24 is refused.
bool PackageReader::SignatureFollows() {
  const uint64_t at = resource_.certificateOffset, size = resource_.certificateSize;
  if (size < 8 || at < static_cast<uint64_t>(descriptor_.packageSize) ||
      at + size > static_cast<uint64_t>(fileLength_)) {
    return false;
  }
  unsigned char header[8];
  if (!ReadAt(static_cast<int64_t>(at), header, sizeof header)) return false;
  uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | uint32_t{header[3]} << 24;
  uint16_t revision = static_cast<uint16_t>(header[4] | header[5] << 8);
  uint16_t type = static_cast<uint16_t>(header[6] | header[7] << 8);
  return length >= 8 && length <= size && revision == 0x0200 && type == 0x0002;
}

// Two causes give different texts: a file shorter than the descriptor's package size, or a record
// running past a package size the file does hold.
std::string PackageReader::CutShort(const PayloadEntry& entry) const {
  if (fileLength_ < descriptor_.packageSize) {
    return RecordName(entry) + ": cut short: the file ends at " + std::to_string(fileLength_) +
           ", inside this record (the descriptor says the package is " +
           std::to_string(descriptor_.packageSize) + " bytes)";
  }
  return RecordName(entry) + ": passes the end of the payload at " +
         std::to_string(descriptor_.packageSize);
}

// For example "record 3 (setup.exe)"; the name is left out while the record has none yet, as in
// errors raised before it is read.
std::string PackageReader::RecordName(const PayloadEntry& entry) const {
  std::string text = "record " + std::to_string(entry.index);
  if (!entry.name.empty()) text += " (" + Printable(entry.name, codePage_) + ")";
  return text;
}

bool PackageReader::Open(const std::string& path, std::string* error) {
  path_ = path;
  platform::FileInfo info;
  // A failed Stat is no error here; the Open below reports it.
  if (platform::Stat(path.c_str(), &info) == 0 && info.directory) {
    *error = path + " is a folder; give a package file";
    return false;
  }
  handle_ = platform::Open(path.c_str(), platform::kOpenRegularFile);
  // A failed open gives length -1, so one message covers both failures.
  int64_t length = handle_ >= 0 ? platform::Length(handle_) : -1;
  if (length < 0) {
    *error = "cannot open " + path + ": " + InputFailure(platform::LastError());
    return false;
  }
  fileLength_ = length;
  // Only the front of the file, at most 16 MiB, is read; the resources must be found there.
  std::vector<unsigned char> head(static_cast<size_t>(std::min<int64_t>(length, kMaxImageRead)));
  if (!ReadAt(0, head.data(), static_cast<long>(head.size()))) {
    *error = "cannot read " + path + ": " + std::strerror(platform::LastError());
    return false;
  }
  std::string reason;
  if (!LocateResource(head, package::kResourceName, &resource_, &reason)) {
    *error = path + " " + reason + "; it is not a package";
    return false;
  }
  if (resource_.size < package::kDescriptorSize) {
    *error = path + ": the descriptor resource holds " + std::to_string(resource_.size) +
             " bytes; a descriptor needs " + std::to_string(package::kDescriptorSize);
    return false;
  }
  // The descriptor's bytes start at the resource's offset in head; the size check above makes
  // kDescriptorSize of them belong to the resource.
  const unsigned char* raw = head.data() + resource_.fileOffset;
  package::DecodeDescriptor(raw, &descriptor_);
  const package::Descriptor& d = descriptor_;
  if (d.recordSize != package::kDescriptorSize || d.version != package::kDescriptorVersion) {
    *error = path + ": the descriptor has size " + std::to_string(d.recordSize) + " and version " +
             std::to_string(d.version) + "; expected 404 and 6";
    return false;
  }
  // Each field is unscrambled in a copy, leaving the raw bytes untouched, only to check that a NUL
  // ends it within its width.
  for (const TextField& field : kTextFields) {
    std::vector<unsigned char> text(raw + field.offset, raw + field.offset + field.width);
    package::UnscrambleField(text.data(), static_cast<long>(text.size()));
    if (std::memchr(text.data(), 0, text.size()) == nullptr) {
      *error = path + ": the descriptor's " + field.name + " field has no terminator";
      return false;
    }
  }
  if (d.fileCount <= 0) {
    *error = path + ": the descriptor counts " + std::to_string(d.fileCount) +
             " files; a package has some";
    return false;
  }
  if (d.totalBlocks <= 0) {
    *error = path + ": the descriptor counts " + std::to_string(d.totalBlocks) +
             " blocks; a package has some";
    return false;
  }
  // The payload must begin after the descriptor's end and the package size may not precede it;
  // equal values, an empty payload, pass here and fail at the first record.
  if (d.payloadOffset < static_cast<int64_t>(resource_.fileOffset) + package::kDescriptorSize ||
      d.packageSize < d.payloadOffset) {
    *error = path + ": the descriptor's payload offset " + std::to_string(d.payloadOffset) +
             " and package size " + std::to_string(d.packageSize) + " do not fit the program";
    return false;
  }
  if (!ReadOptions(head, error)) return false;
  // A file shorter than the descriptor says is reported by the record it
  // cuts (Next), which tells more than the sizes alone.
  position_ = d.payloadOffset;
  // image_ keeps only the bytes before the payload, or all of head when the payload starts beyond
  // 16 MiB.
  head.resize(std::min<size_t>(head.size(), static_cast<size_t>(d.payloadOffset)));
  image_ = std::move(head);
  return true;
}

// Feeds the whole file in 1 MiB blocks to a PeChecksum made with the stored checksum's offset; a
// 2.5 MiB file takes reads of 1, 1 and 0.5 MiB. A failed read returns false with *value unset.
bool PackageReader::Checksum(uint32_t* value) {
  PeChecksum checksum(resource_.checksumOffset);
  std::vector<unsigned char> block(1 << 20);
  for (int64_t done = 0; done < fileLength_;) {
    long want = static_cast<long>(std::min<int64_t>(fileLength_ - done, block.size()));
    if (!ReadAt(done, block.data(), want)) return false;
    checksum.Add(block.data(), static_cast<size_t>(want));
    done += want;
  }
  *value = checksum.Finish();
  return true;
}

// A missing options record is allowed and noted; a damaged resource or a record that decodes as
// damaged fails Open; otherwise the decoded state tells a set record from a blank one.
bool PackageReader::ReadOptions(const std::vector<unsigned char>& head, std::string* error) {
  ResourceLocation at;
  std::string reason;
  switch (LookUpResource(head, package::kOptionsResourceName, &at, &reason)) {
    case Located::kMissing:
      optionsState_ = kNoOptionsRecord;
      return true;
    case Located::kDamaged:
      *error = path_ + " " + reason + "; the installer refuses it as corrupt";
      return false;
    case Located::kFound:
      break;
  }
  package::OptionsState state = package::DecodeOptions(head.data() + at.fileOffset, at.size,
                                                       &options_);
  if (state == package::kOptionsDamaged) {
    *error = path_ + ": the options record is damaged (the installer refuses it as corrupt)";
    return false;
  }
  optionsState_ = state == package::kOptionsSet ? kOptionsRecordSet : kOptionsRecordBlank;
  return true;
}

bool PackageReader::Next(PayloadEntry* entry, std::string* error) {
  // An empty *error on a false return means the records are exhausted, not that one failed.
  error->clear();
  if (index_ >= descriptor_.fileCount) return false;
  *entry = PayloadEntry();
  // The index advances before any check, so a failing record is still named by its number,
  // counting from 1.
  entry->index = ++index_;
  // No record may pass the smaller of the descriptor's package size and the file's length.
  const int64_t end = std::min<int64_t>(descriptor_.packageSize, fileLength_);
  const int32_t fixed = package::kRecordHeadSize + package::kRecordTailSize;
  unsigned char head[package::kRecordHeadSize];
  if (position_ + package::kRecordHeadSize > end || !ReadAt(position_, head, sizeof head)) {
    *error = CutShort(*entry);
    return false;
  }
  int32_t nameLength = package::DecodeRecordHead(head);
  if (nameLength < 1 || nameLength > package::kMaxNameLength) {
    *error = RecordName(*entry) + ": name length " + std::to_string(nameLength) +
             " is outside 1.." + std::to_string(package::kMaxNameLength);
    return false;
  }
  std::vector<unsigned char> name(static_cast<size_t>(nameLength));
  unsigned char stored[package::kRecordTailSize];
  // The layout is head, name, tail, then the ZIP image: with the record at 1000 and a 12-byte
  // name, the name starts at 1000 + kRecordHeadSize and the image at 1000 + kRecordHeadSize +
  // kRecordTailSize + 12.
  if (position_ + fixed + nameLength > end ||
      !ReadAt(position_ + package::kRecordHeadSize, name.data(), nameLength) ||
      !ReadAt(position_ + package::kRecordHeadSize + nameLength, stored, sizeof stored)) {
    *error = CutShort(*entry);
    return false;
  }
  package::UnscrambleField(name.data(), nameLength);
  entry->name.assign(name.begin(), name.end());
  // The installer's own judgement of the name (package/package_rules.h).
  package::LeadBytes lead;
  package::LeadBytesOf(codePage_, &lead);
  package::NameParts parts;
  package::Problem problem =
      package::JudgeName(entry->name.data(), nameLength, descriptor_.stripPrefix, lead, &parts);
  if (problem != package::kNoProblem) {
    *error = Judged(*entry, problem);
    return false;
  }
  package::RecordTail tail;
  package::DecodeRecordTail(stored, &tail);
  entry->dosDate = tail.dosDate;
  entry->dosTime = tail.dosTime;
  entry->zipLength = tail.zipLength;
  entry->zipOffset = position_ + fixed + nameLength;
  if (entry->zipLength <= 0) {
    *error = RecordName(*entry) + ": ZIP length " + std::to_string(entry->zipLength) +
             " must be positive";
    return false;
  }
  // Tested after the ZIP length is known to be positive, so a passing image lies wholly before
  // end.
  if (entry->zipOffset + entry->zipLength > end) {
    *error = CutShort(*entry) + " with its ZIP image of " + std::to_string(entry->zipLength) +
             " bytes";
    return false;
  }
  entry->folderPart = entry->name.substr(0, parts.namePartStart);
  entry->namePart = entry->name.substr(parts.namePartStart);
  entry->relative = entry->name.substr(parts.relativeStart);
  entry->longestWorkingFolder = package::LongestWorkingFolderFor(parts);
  // Clash keys are collected now; clashes are judged only by CheckEnd, once every record is known.
  AddClashKeys(*entry);
  blocks_ += package::BlocksFor(entry->zipLength);
  position_ = entry->zipOffset + entry->zipLength;
  return true;
}

// Besides the message, stores the problem's class in problemClass_ for the caller to read.
std::string PackageReader::Judged(const PayloadEntry& entry, package::Problem problem) {
  problemClass_ = package::ClassOf(problem);
  const char* word = problemClass_ == package::kDamaged ? "damaged: " : "cannot be installed: ";
  return RecordName(entry) + ": " + word + package::ProblemText(problem);
}

// relatives_ and names_ grow by one per record in index order, so record r sits at r - 1;
// SameFolded and CheckClashes rely on that.
void PackageReader::AddClashKeys(const PayloadEntry& entry) {
  // The name below the prefix as code points, as the installer reads it in
  // its code page; bytes that do not convert stand for themselves.
  std::string utf8;
  std::u32string points;
  if (CodePageToUtf8(entry.relative, codePage_, &utf8)) {
    points = CodePoints(utf8);
  } else {
    for (unsigned char c : entry.relative) points.push_back(c);
  }
  // One slot more than the code points bounds what MakeClashKeys may write; only the n it reports
  // are kept.
  std::vector<package::ClashKey> keys(points.size() + 1);
  int n = package::MakeClashKeys(reinterpret_cast<const uint32_t*>(points.data()),
                                 static_cast<int>(points.size()), entry.index, keys.data(),
                                 static_cast<int>(keys.size()));
  clashKeys_.insert(clashKeys_.end(), keys.begin(), keys.begin() + n);
  relatives_.push_back(points);
  names_.push_back(entry.name);
}

// FindClash's callback, with the reader as context: two keys match when both records have at least
// a.length code points and those leading code points are equal after folding.
bool PackageReader::SameFolded(void* context, const package::ClashKey& a,
                               const package::ClashKey& b) {
  const PackageReader* reader = static_cast<const PackageReader*>(context);
  const std::u32string& x = reader->relatives_[static_cast<size_t>(a.record - 1)];
  const std::u32string& y = reader->relatives_[static_cast<size_t>(b.record - 1)];
  return static_cast<int>(x.size()) >= a.length && static_cast<int>(y.size()) >= b.length &&
         package::FoldedEqual(reinterpret_cast<const uint32_t*>(x.data()),
                              reinterpret_cast<const uint32_t*>(y.data()), a.length);
}

bool PackageReader::CheckClashes(std::string* error) {
  int64_t first = 0, second = 0;
  package::Problem problem =
      package::FindClash(clashKeys_.data(), static_cast<int>(clashKeys_.size()), SameFolded, this,
                         &first, &second);
  if (problem == package::kNoProblem) return true;
  // Records are named lower number first, whichever order FindClash reported them in.
  if (first > second) std::swap(first, second);
  problemClass_ = package::kDamaged;
  *error = "records " + std::to_string(first) + " (" +
           Printable(names_[static_cast<size_t>(first - 1)], codePage_) + ") and " +
           std::to_string(second) + " (" +
           Printable(names_[static_cast<size_t>(second - 1)], codePage_) + "): damaged: " +
           package::ProblemText(problem);
  return false;
}

// Meant for after the last record; the checks run in this order, so a clash is reported before any
// size mismatch, and the file length is judged only once the records end at the descriptor's
// package size.
bool PackageReader::CheckEnd(std::string* error) {
  if (!CheckClashes(error)) return false;
  if (position_ != descriptor_.packageSize) {
    *error = "the records end at offset " + std::to_string(position_) +
             " but the descriptor says the payload ends at " +
             std::to_string(descriptor_.packageSize);
    return false;
  }
  if (fileLength_ < descriptor_.packageSize) {
    *error = "the file is " + std::to_string(fileLength_) + " bytes but the descriptor says " +
             std::to_string(descriptor_.packageSize) + ": the package is cut short";
    return false;
  }
  if (blocks_ != descriptor_.totalBlocks) {
    *error = "the descriptor counts " + std::to_string(descriptor_.totalBlocks) +
             " blocks but the records hold " + std::to_string(blocks_);
    return false;
  }
  return true;
}

bool PackageReader::ReadImage(const PayloadEntry& entry, bool decode, ImageMember* member,
                              std::string* error) {
  // The ZIP image is read through a slice of the package's own handle, from zipOffset for
  // zipLength bytes.
  SliceStorage slice("ZIP image", handle_, entry.zipOffset, entry.zipLength);
  ZRZipArchive archive(&slice);
  ZREntryList list(nullptr, ZRZipArchive::DefaultToolkit(SinkStorage()));
  std::string where = RecordName(entry) + ": ZIP image: ";
  if (archive.ReadDirectory(list) < 0) {
    *error = where + LibraryError(archive.status);
    return false;
  }
  // The installer copies exactly zipLength bytes; the builder writes
  // images that end with their end record, so bytes after it mean the
  // record's length is wrong.
  int64_t imageEnd = static_cast<int64_t>(archive.endRecordOffset) + 22 +
                     static_cast<int64_t>(std::strlen(archive.comment.Get()));
  // 22 is the fixed length of a ZIP end-of-central-directory record before its comment: an end
  // record at 500 with no comment must meet a zipLength of 522.
  if (imageEnd != entry.zipLength) {
    *error = where + "its end record ends at " + std::to_string(imageEnd) + " of " +
             std::to_string(entry.zipLength) + " bytes: the record's ZIP length is wrong";
    return false;
  }
  int members = 0;
  // Members are counted over the whole list so the message can say how many there were.
  for (ZREntry* e = list.GetFirstEntry(); e != nullptr; e = e->GetNextEntry()) ++members;
  if (members != 1) {
    *error = where + "holds " + std::to_string(members) + " members; exactly one belongs there";
    return false;
  }
  ZREntry* e = list.GetFirstEntry();
  member->name = e->storage->name.Get();
  member->size = e->storage->size;
  member->compressedSize = e->compressedSize;
  member->crc = ~e->crc;
  member->attributes = e->storage->attributes.Packed();
  // Compared byte for byte in the package's code page, with no case folding.
  if (member->name != entry.namePart) {
    *error = where + "its member is named \"" + Printable(member->name, codePage_) +
             "\", not \"" + Printable(entry.namePart, codePage_) + "\"";
    return false;
  }
  // Without decode only the directory is checked; with it the member's data is also extracted
  // through the library, into the sink the list was made with.
  if (decode && archive.Extract(list) != 1) {
    *error = where + LibraryError(archive.status);
    return false;
  }
  return true;
}

bool PackageReader::ExtractImage(const PayloadEntry& entry, const std::string& path,
                                 std::string* error) {
  SliceStorage slice("ZIP image", handle_, entry.zipOffset, entry.zipLength);
  ZRZipArchive archive(&slice);
  // Every member name maps to the one target path.
  TargetFiles target([&path](const char*) { return path; });
  ZREntryList list(nullptr, ZRZipArchive::DefaultToolkit(TargetStorage("", &target)));
  std::string where = RecordName(entry) + ": ";
  if (archive.ReadDirectory(list) < 0) {
    *error = where + "ZIP image: " + LibraryError(archive.status);
    return false;
  }
  ZREntry* e = list.GetFirstEntry();
  // Refuses an image whose member count is not one or whose member's name differs from the
  // record's name part.
  if (e == nullptr || e->GetNextEntry() != nullptr || entry.namePart != e->storage->name.Get()) {
    *error = where + "ZIP image: not exactly one member named as the record";
    return false;
  }
  // The record's time, as the installer gives it (package::RecordTimeUtc),
  // through the library's own handle; a time that names no real moment
  // leaves the member's own.
  int64_t stamp;
  // The cast rests on the storage kind check; the platform's current time bias goes to
  // package::RecordTimeUtc for the conversion.
  if (e->storage->kind == ZR_STORAGE_FILE &&
      package::RecordTimeUtc(entry.dosDate, entry.dosTime, platform::CurrentTimeBias(), &stamp)) {
    static_cast<ZRFileStorage*>(e->storage)->fixedTimeUtc = stamp;
  }
  if (archive.Extract(list) != 1) {
    *error = where + LibraryError(archive.status);
    // Whatever was written is no copy of the file; a file that stood there
    // before was not written and stays.
    target.RemoveCreated();
    return false;
  }
  return true;
}

}  // namespace builder
