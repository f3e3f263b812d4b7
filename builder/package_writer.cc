#include "builder/package_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "archive/engines/deflate_engine.h"
#include "archive/engines/xz_compressor.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"
#include "archive/zip/zip_writer.h"
#include "builder/block_deflate.h"
#include "builder/pe_image.h"
#include "builder/storages.h"
#include "package/package_format.h"
#include "platform/platform.h"

namespace builder {

namespace {

constexpr int64_t kPackageLimit = INT32_MAX;  // a package's offsets are signed 32-bit

// The most memory an image of `file` takes: its data, the worst-case
// growth over that (under 1/1024 for deflate and xz), the three ZIP records
// and the name twice.
int64_t ImageRoom(const PlannedFile& file) {
  int64_t size = file.source.size;
  return size + size / 1024 + 256 + 2 * static_cast<int64_t>(file.namePart.size());
}

// What making the image takes beside it: for xz, the encoder's memory
// (about 100 MiB for 8 MiB); zlib's 256 KiB are left out.
int64_t WorkRoom(const PlannedFile& file, const Compression& compression) {
  if (compression.method != Method::kXz) return 0;
  return static_cast<int64_t>(ZRXzCompressor::EncoderMemory(compression.level, file.source.size));
}

// Whether `compression` stores members (deflate's level 0 does).
bool Stores(const Compression& compression) {
  return compression.method == Method::kStore ||
         (compression.method == Method::kDeflate && compression.level == 0);
}

// The compressor for a member of `size` bytes; null when storing or out of
// memory. Large files are deflated in blocks on up to `threads` threads;
// which way a file goes depends on its size alone, never on the threads.
ZRCompressor* NewCompressor(const Compression& compression, int64_t size, unsigned threads) {
  if (Stores(compression)) return nullptr;
  if (compression.method == Method::kXz) {
    return new (std::nothrow) ZRXzCompressor(compression.level);
  }
  if (size >= kBlockDeflateFrom) {
    return new (std::nothrow) BlockDeflateCompressor(compression.level, threads);
  }
  return new (std::nothrow) ZRDeflateEngine(compression.level);
}

std::string OutOfMemory(const PlannedFile& file) {
  return "not enough memory to pack " + file.source.relative + " (" +
         std::to_string(file.source.size) + " bytes)";
}

struct ImageFacts {
  int32_t size = 0;
  int32_t compressedSize = 0;
  bool stored = false;
};

// Writes the one-member ZIP image of `file` into `out` from its start, as
// `compression` says, on up to `threads` threads. `monitor` (not owned, may
// be null) hears the reading of the file.
bool WriteImage(const PlannedFile& file, const Compression& compression, ZRStorage* out,
                ImageFacts* facts, std::string* error, ZRMonitor* monitor = nullptr,
                unsigned threads = 1) {
  ZREntryList list;
  ZRCompressor* compressor = NewCompressor(compression, file.source.size, threads);
  bool storing = Stores(compression);
  ZRStorage* source = new (std::nothrow) SourceStorage(
      file.source.path, file.namePart.c_str(), file.time, file.source.attributes);
  ZREntry* entry = nullptr;
  if (source != nullptr && (compressor != nullptr || storing)) {
    entry = new (std::nothrow) ZREntry(list, source, compressor, nullptr);
  }
  if (entry == nullptr) {
    delete compressor;
    delete source;
    *error = OutOfMemory(file);
    return false;
  }
  source->monitor = monitor;
  ZRZipArchive archive(out);
  int written = ZRWriteZipArchive(archive, list);
  if (written != 1) {
    *error = archive.status.ErrorText();
    return false;
  }
  facts->size = entry->storage->size;
  facts->compressedSize = entry->compressedSize;
  facts->stored = compressor == nullptr;
  return true;
}

// Writes the image into `out`, and again stored when compressing did not
// shrink the file.
bool WriteSmallestImage(const PlannedFile& file, const Compression& compression, ZRStorage* out,
                        ImageFacts* facts, std::string* error, ZRMonitor* monitor = nullptr,
                        unsigned threads = 1) {
  if (!WriteImage(file, compression, out, facts, error, monitor, threads)) return false;
  if (!facts->stored && facts->compressedSize >= facts->size) {
    return WriteImage(file, Compression(0, Method::kStore), out, facts, error, monitor);
  }
  return true;
}

// The temporary file being written, for removal when the build is
// interrupted or aborts: a fixed buffer, since the signal handler must not
// allocate.
char interruptedFile[4096];

extern "C" void RemoveOnInterrupt(int signalNumber) {
  if (interruptedFile[0] != '\0') platform::Unlink(interruptedFile);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// The package file while it is written: buffered, with its position.
// Images too large to buffer are written past it through the handle
// (Handle, then Adopt).
class PackageFile {
 public:
  ~PackageFile() {
    if (handle_ >= 0) platform::Close(handle_);
    if (!temporary_.empty()) platform::Unlink(temporary_.c_str());
    Guard(false);
  }

  // Claims "<output>.partial" (or a numbered variant) exclusively.
  bool Create(const std::string& output, std::string* error) {
    for (int i = 0; i < 100; ++i) {
      std::string name = output + ".partial" + (i == 0 ? "" : std::to_string(i));
      handle_ = platform::Open(name.c_str(), platform::kCreateExclusive);
      if (handle_ >= 0) {
        temporary_ = name;
        Guard(true);
        return true;
      }
      if (platform::LastError() != EEXIST) {
        *error = "cannot create " + name + ": " + std::strerror(platform::LastError());
        return false;
      }
    }
    *error = "cannot create a temporary file beside " + output + ": too many left over";
    return false;
  }

  bool Write(const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    position_ += static_cast<int64_t>(length);
    while (length > 0) {
      size_t room = buffer_.size() - used_;
      size_t n = std::min(room, length);
      std::memcpy(buffer_.data() + used_, p, n);
      used_ += n;
      p += n;
      length -= n;
      if (used_ == buffer_.size() && !Flush()) return false;
    }
    return true;
  }

  bool Flush() {
    if (used_ == 0 || failed_) return !failed_;
    int64_t n = platform::Write(handle_, buffer_.data(), static_cast<int64_t>(used_));
    if (n != static_cast<int64_t>(used_)) return Fail();
    used_ = 0;
    return true;
  }

  // The handle, with everything buffered written out and positioned at
  // position(); -1 on failure.
  int Handle() { return Flush() ? handle_ : -1; }
  // Takes the file as written through the handle up to `end`: writing goes
  // on from there.
  bool Adopt(int64_t end) {
    position_ = end;
    return platform::Seek(handle_, end) == 0 || Fail();
  }

  // Writes `data` at `offset`, before position(), and comes back.
  bool Overwrite(int64_t offset, const void* data, long length) {
    if (!Flush()) return false;
    if (platform::Seek(handle_, offset) != 0 ||
        platform::Write(handle_, data, length) != length ||
        platform::Seek(handle_, position_) != 0) {
      return Fail();
    }
    return true;
  }

  // Reads the file back up to position() and writes its PE checksum into
  // the 4 bytes at `field` (builder/pe_image.h).
  bool StampChecksum(uint32_t field) {
    if (!Flush() || platform::Seek(handle_, 0) != 0) return Fail();
    PeChecksum checksum(field);
    std::vector<unsigned char> block(1 << 20);
    for (int64_t done = 0; done < position_;) {
      int64_t want = std::min<int64_t>(position_ - done, block.size());
      if (platform::Read(handle_, block.data(), want) != want) return Fail();
      checksum.Add(block.data(), static_cast<size_t>(want));
      done += want;
    }
    unsigned char value[4];
    package::PutLE32(value, checksum.Finish());
    return Overwrite(field, value, sizeof value);
  }

  // Cuts off what a rewritten image left past position(), closes the file,
  // gives it the run permission and renames it to `output`.
  bool Finish(const std::string& output, std::string* error) {
    bool ok = Flush();
    if (ok && platform::Length(handle_) > position_ &&
        platform::SetLength(handle_, position_) != 0) {
      ok = Fail();
    }
    if (platform::Close(handle_) != 0 && ok) ok = Fail();
    handle_ = -1;
    if (!ok) {
      *error = WriteError();
      return false;
    }
    if (platform::MakeRunnable(temporary_.c_str()) != 0 ||
        platform::RenameReplacing(temporary_.c_str(), output.c_str()) != 0) {
      *error = "cannot move " + temporary_ + " to " + output + ": " +
               std::strerror(platform::LastError());
      return false;
    }
    temporary_.clear();
    Guard(false);
    return true;
  }

  std::string WriteError() const {
    return "cannot write " + temporary_ + ": " + std::strerror(error_);
  }
  int64_t position() const { return position_; }

 private:
  bool Fail() {
    if (!failed_) error_ = platform::LastError();
    failed_ = true;
    return false;
  }

  // Removes the temporary file on Ctrl-C, termination or an abort while it
  // exists.
  void Guard(bool on) {
    static const int kSignals[] = {SIGINT, SIGTERM, SIGABRT};
    if (on && temporary_.size() < sizeof interruptedFile) {
      std::memcpy(interruptedFile, temporary_.c_str(), temporary_.size() + 1);
      for (int s : kSignals) std::signal(s, RemoveOnInterrupt);
    } else if (!on) {
      for (int s : kSignals) std::signal(s, SIG_DFL);
      interruptedFile[0] = '\0';
    }
  }

  int handle_ = -1;
  std::string temporary_;
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(1 << 20);
  size_t used_ = 0;
  int64_t position_ = 0;
  bool failed_ = false;
  int error_ = 0;
};

// Images made ahead by worker threads and taken by the writer in file order.
// Workers skip the files the writer compresses itself (WriteLimits).
class ImageQueue {
 public:
  ImageQueue(const std::vector<PlannedFile>& files, const Compression& compression,
             const WriteLimits& limits)
      : files_(files), compression_(compression), limits_(limits), slots_(files.size()) {}

  bool Direct(size_t index) const { return files_[index].source.size > limits_.directFrom; }

  void Work() {
    for (;;) {
      size_t index;
      int64_t room;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
          while (next_ < files_.size() && Direct(next_)) ++next_;
          if (stop_ || next_ >= files_.size()) return;
          room = ImageRoom(files_[next_]) + WorkRoom(files_[next_], compression_);
          if (held_ == 0 || held_ + room <= limits_.aheadBytes) break;
          room_.wait(lock);
        }
        index = next_++;
        held_ += room;
      }
      Slot& slot = slots_[index];
      bool ok;
      std::string error;
      ZipImage image;
      // No exception may leave a worker: it would end the process with the
      // temporary file in place.
      try {
        ok = MakeZipImage(files_[index], compression_, &image, &error);
      } catch (const std::exception&) {
        ok = false;
        error = OutOfMemory(files_[index]);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ok = ok;
        slot.room = room;
        slot.image = std::move(image);
        slot.error.swap(error);
        slot.ready = true;
      }
      ready_.notify_all();
    }
  }

  // Waits for image `index`; false with *error when it failed. The memory it
  // holds counts against the limit until Release.
  bool Take(size_t index, ZipImage* image, int64_t* room, std::string* error) {
    Slot& slot = slots_[index];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return slot.ready; });
    }
    *room = slot.room;
    if (!slot.ok) {
      error->swap(slot.error);
      return false;
    }
    *image = std::move(slot.image);
    return true;
  }

  void Release(int64_t room) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ -= room;
    }
    room_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
  }

 private:
  // Written by the worker that claimed it until `ready`, then read by the
  // writer alone.
  struct Slot {
    bool ready = false;
    bool ok = false;
    int64_t room = 0;
    ZipImage image;
    std::string error;
  };
  const std::vector<PlannedFile>& files_;
  Compression compression_;
  WriteLimits limits_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  size_t next_ = 0;
  int64_t held_ = 0;  // room of the images claimed and not yet released
  bool stop_ = false;
};

// The worker threads; stopped and joined however the writer leaves.
class Workers {
 public:
  Workers(ImageQueue& queue, size_t count) : queue_(queue) {
    for (size_t i = 0; i < count; ++i) {
      // Too little memory for another thread: the ones started suffice, and
      // with none the writer makes the images itself.
      try {
        threads_.emplace_back([this] { queue_.Work(); });
      } catch (const std::exception&) {
        break;
      }
    }
  }
  ~Workers() {
    queue_.Stop();
    for (std::thread& t : threads_) t.join();
  }
  bool empty() const { return threads_.empty(); }

 private:
  ImageQueue& queue_;
  std::vector<std::thread> threads_;
};

// Hears the reading of a file compressed straight into the package and
// tells `progress` the bytes read so far.
class ReadMonitor : public ZRMonitor {
 public:
  ReadMonitor(const std::function<void(const WriteProgress&)>& progress, WriteProgress* state)
      : ZRMonitor(0), progress_(progress), state_(state), start_(state->bytesDone) {}
  void Progress(int32_t position, ZRStorage*) override {
    state_->bytesDone = start_ + position;
    progress_(*state_);
  }

 private:
  const std::function<void(const WriteProgress&)>& progress_;
  WriteProgress* state_;
  int64_t start_;
};

std::string TooLarge(const PlannedFile& file) {
  return "the package would be 2 GiB or larger (at " + file.source.relative +
         "); split the product into smaller packages";
}

}  // namespace

bool ParseMethod(const std::string& name, Method* method) {
  if (name == "deflate") {
    *method = Method::kDeflate;
  } else if (name == "xz") {
    *method = Method::kXz;
  } else if (name == "store") {
    *method = Method::kStore;
  } else {
    return false;
  }
  return true;
}

bool MakeZipImage(const PlannedFile& file, const Compression& compression, ZipImage* image,
                  std::string* error) {
  MemoryStorage out("ZIP image");
  try {
    out.data.reserve(static_cast<size_t>(ImageRoom(file)));
  } catch (const std::exception&) {
    *error = OutOfMemory(file);
    return false;
  }
  ImageFacts facts;
  if (!WriteSmallestImage(file, compression, &out, &facts, error)) return false;
  image->bytes = std::move(out.data);
  image->size = facts.size;
  image->compressedSize = facts.compressedSize;
  image->stored = facts.stored;
  return true;
}

namespace {

// Writes the record of `f` (layout in package/package_format.h) with the
// image `image`, or with an empty one for a direct image that follows and
// whose length WriteDirectImage fills in; the image's file offset in
// *imageAt.
bool WriteRecord(PackageFile& file, const PlannedFile& f, const ZipImage& image,
                 int64_t* imageAt, std::string* error) {
  std::vector<unsigned char> name(f.name.begin(), f.name.end());
  package::ScrambleField(name.data(), static_cast<long>(name.size()));
  unsigned char head[package::kRecordHeadSize], tail[package::kRecordTailSize];
  package::EncodeRecordHead(static_cast<int32_t>(name.size()), head);
  package::RecordTail fields;
  fields.dosDate = f.time.DosDate();
  fields.dosTime = f.time.DosTime();
  fields.zipLength = static_cast<int32_t>(image.bytes.size());
  package::EncodeRecordTail(fields, tail);
  *imageAt = file.position() + sizeof head + static_cast<int64_t>(name.size()) + sizeof tail;
  if (*imageAt + static_cast<int64_t>(image.bytes.size()) > kPackageLimit) {
    *error = TooLarge(f);
    return false;
  }
  if (!file.Write(head, sizeof head) || !file.Write(name.data(), name.size()) ||
      !file.Write(tail, sizeof tail) || !file.Write(image.bytes.data(), image.bytes.size())) {
    *error = file.WriteError();
    return false;
  }
  return true;
}

// Compresses `f` straight into the package at `imageAt`, behind its record,
// and fills in the record's image length. The image's length and the
// member's size in *imageLength and *memberSize.
bool WriteDirectImage(PackageFile& file, const PlannedFile& f, int64_t imageAt,
                      const Compression& compression, ZRMonitor* monitor, unsigned cores,
                      int64_t* imageLength, int32_t* memberSize, std::string* error) {
  int handle = file.Handle();
  if (handle < 0) {
    *error = file.WriteError();
    return false;
  }
  OutputSliceStorage out("the package", handle, imageAt, kPackageLimit);
  ImageFacts facts;
  if (!WriteSmallestImage(f, compression, &out, &facts, error, monitor, cores)) {
    if (out.pastLimit) *error = TooLarge(f);
    return false;
  }
  *imageLength = out.size;
  *memberSize = facts.size;
  unsigned char length[4];
  package::PutLE32(length, static_cast<uint32_t>(out.size));
  const int64_t lengthAt = imageAt - package::kRecordTailSize + package::kRecordTailZipLength;
  if (!file.Adopt(imageAt + out.size) || !file.Overwrite(lengthAt, length, sizeof length)) {
    *error = file.WriteError();
    return false;
  }
  return true;
}

// Writes the descriptor, complete now, into the stub's resource, and the
// checksum when the stub's resources were rewritten.
bool WriteDescriptor(PackageFile& file, const ResourceLocation& resource,
                     const package::Descriptor& d, std::string* error) {
  unsigned char record[package::kDescriptorSize];
  package::EncodeDescriptor(d, record);
  if (!file.Overwrite(resource.fileOffset, record, sizeof record) ||
      (resource.stampChecksum && !file.StampChecksum(resource.checksumOffset))) {
    *error = file.WriteError();
    return false;
  }
  return true;
}

}  // namespace

// The stub, then one record per file: a buffered image is written whole; a
// direct one is compressed straight into the file behind its record.
bool WritePackage(const std::vector<unsigned char>& stub, const ResourceLocation& resource,
                  PackagePlan& plan, const Compression& compression, const std::string& output,
                  const std::function<void(const WriteProgress&)>& progress,
                  PackageOutcome* outcome, std::string* error, const WriteLimits& limits) {
  WriteProgress state;
  state.filesTotal = plan.files.size();
  for (const PlannedFile& f : plan.files) state.bytesTotal += f.source.size;
  PackageFile file;
  if (!file.Create(output, error)) return false;
  if (!file.Write(stub.data(), stub.size())) {
    *error = file.WriteError();
    return false;
  }

  ImageQueue queue(plan.files, compression, limits);
  size_t cores = std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), 16));
  Workers workers(queue, std::min(cores, plan.files.size()));

  int64_t totalBlocks = 0;
  int64_t done = 0;  // bytes of the files written
  for (size_t i = 0; i < plan.files.size(); ++i) {
    const PlannedFile& f = plan.files[i];
    bool direct = queue.Direct(i);
    ZipImage image;
    int64_t room = 0;
    if (!direct && !(workers.empty() ? MakeZipImage(f, compression, &image, error)
                                     : queue.Take(i, &image, &room, error))) {
      return false;
    }
    int64_t imageAt = 0;
    if (!WriteRecord(file, f, image, &imageAt, error)) return false;
    int64_t imageLength = static_cast<int64_t>(image.bytes.size());
    int32_t memberSize = image.size;
    if (direct) {
      ReadMonitor monitor(progress, &state);
      // The queue's workers may be busy too: the blocks still get every core.
      if (!WriteDirectImage(file, f, imageAt, compression, &monitor,
                            static_cast<unsigned>(cores), &imageLength, &memberSize, error)) {
        return false;
      }
    } else {
      image = ZipImage();
      queue.Release(room);
    }
    outcome->inputBytes += memberSize;
    totalBlocks += package::BlocksFor(static_cast<int32_t>(imageLength));
    state.bytesDone = done + f.source.size;
    done = state.bytesDone;
    state.filesDone = i + 1;
    progress(state);
  }

  package::Descriptor& d = plan.descriptor;
  d.payloadOffset = static_cast<int32_t>(stub.size());
  d.fileCount = static_cast<int32_t>(plan.files.size());
  d.packageSize = static_cast<int32_t>(file.position());
  d.totalBlocks = static_cast<int32_t>(totalBlocks);
  if (!WriteDescriptor(file, resource, d, error)) return false;
  outcome->packageBytes = file.position();
  outcome->payloadBytes = file.position() - static_cast<int64_t>(stub.size());
  return file.Finish(output, error);
}

}  // namespace builder
