#include "builder/package_writer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "archive/engines/deflate_engine.h"
#include "archive/zip/entry.h"
#include "archive/zip/zip_archive.h"
#include "archive/zip/zip_writer.h"
#include "builder/storages.h"
#include "package/package_format.h"
#include "platform/platform.h"

namespace builder {

namespace {

bool WriteImage(const PlannedFile& file, int level, ZipImage* image, std::string* error) {
  MemoryStorage out("ZIP image");
  ZREntryList list;
  ZRCompressor* compressor = level > 0 ? new ZRDeflateEngine(level) : nullptr;
  ZREntry* entry = new ZREntry(
      list,
      new SourceStorage(file.source.path, file.namePart.c_str(), file.time, file.source.attributes),
      compressor, nullptr);
  ZRZipArchive archive(&out);
  int written = ZRWriteZipArchive(archive, list);
  if (written != 1) {
    *error = archive.status.ErrorText();
    return false;
  }
  image->bytes = std::move(out.data);
  image->size = entry->storage->size;
  image->compressedSize = entry->compressedSize;
  image->stored = compressor == nullptr;
  return true;
}

// The temporary file being written, for removal when the user interrupts
// the build: a fixed buffer, since the signal handler must not allocate.
char interruptedFile[4096];

extern "C" void RemoveOnInterrupt(int signalNumber) {
  if (interruptedFile[0] != '\0') platform::Unlink(interruptedFile);
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// The package file while it is written: buffered, with its position.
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
    long n = platform::Write(handle_, buffer_.data(), static_cast<long>(used_));
    if (n != static_cast<long>(used_)) {
      failed_ = true;
      error_ = platform::LastError();
      return false;
    }
    used_ = 0;
    return true;
  }

  bool Overwrite(long offset, const void* data, long length) {
    if (!Flush()) return false;
    if (platform::Seek(handle_, offset) != 0 || platform::Write(handle_, data, length) != length) {
      error_ = platform::LastError();
      return false;
    }
    return true;
  }

  // Closes the file, gives it the run permission and renames it to `output`.
  bool Finish(const std::string& output, std::string* error) {
    bool ok = Flush();
    if (platform::Close(handle_) != 0 && ok) {
      ok = false;
      error_ = platform::LastError();
    }
    handle_ = -1;
    if (!ok) {
      *error = "cannot write " + temporary_ + ": " + std::strerror(error_);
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
  // Removes the temporary file on Ctrl-C or termination while it exists.
  void Guard(bool on) {
    if (on && temporary_.size() < sizeof interruptedFile) {
      std::memcpy(interruptedFile, temporary_.c_str(), temporary_.size() + 1);
      std::signal(SIGINT, RemoveOnInterrupt);
      std::signal(SIGTERM, RemoveOnInterrupt);
    } else if (!on) {
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGTERM, SIG_DFL);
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

// Images made by worker threads and taken by the writer in file order. At
// most `window` images wait at a time, so memory stays bounded.
class ImageQueue {
 public:
  ImageQueue(const std::vector<PlannedFile>& files, int level, size_t window)
      : files_(files), level_(level), window_(window), slots_(files.size()) {}

  void Work() {
    for (;;) {
      size_t index;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stop_ || next_ >= files_.size() || next_ < taken_ + window_; });
        if (stop_ || next_ >= files_.size()) return;
        index = next_++;
      }
      std::unique_ptr<Slot> slot(new Slot);
      slot->ok = MakeZipImage(files_[index], level_, &slot->image, &slot->error);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slots_[index] = std::move(slot);
      }
      ready_.notify_all();
    }
  }

  // Waits for image `index`; false with *error when it failed.
  bool Take(size_t index, ZipImage* image, std::string* error) {
    std::unique_ptr<Slot> slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return slots_[index] != nullptr; });
      slot = std::move(slots_[index]);
      taken_ = index + 1;
    }
    room_.notify_all();
    if (!slot->ok) {
      *error = slot->error;
      return false;
    }
    *image = std::move(slot->image);
    return true;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
  }

 private:
  struct Slot {
    bool ok = false;
    ZipImage image;
    std::string error;
  };
  const std::vector<PlannedFile>& files_;
  int level_;
  size_t window_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  size_t next_ = 0, taken_ = 0;
  bool stop_ = false;
};

}  // namespace

bool MakeZipImage(const PlannedFile& file, int level, ZipImage* image, std::string* error) {
  if (!WriteImage(file, level, image, error)) return false;
  if (!image->stored && image->compressedSize >= image->size) {
    return WriteImage(file, 0, image, error);
  }
  return true;
}

bool WritePackage(const std::vector<unsigned char>& stub, const ResourceLocation& resource,
                  PackagePlan& plan, int level, const std::string& output,
                  const std::function<void(size_t, size_t)>& progress, PackageOutcome* outcome,
                  std::string* error) {
  PackageFile file;
  if (!file.Create(output, error)) return false;
  if (!file.Write(stub.data(), stub.size())) {
    *error = file.WriteError();
    return false;
  }

  size_t threads = std::thread::hardware_concurrency();
  threads = std::max<size_t>(1, std::min<size_t>({threads, 16, plan.files.size()}));
  ImageQueue queue(plan.files, level, threads * 4);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < threads; ++i) workers.emplace_back([&queue] { queue.Work(); });

  package::Descriptor& d = plan.descriptor;
  d.payloadOffset = static_cast<int32_t>(stub.size());
  d.fileCount = static_cast<int32_t>(plan.files.size());
  int64_t totalBlocks = 0;
  bool ok = true;
  for (size_t i = 0; i < plan.files.size() && ok; ++i) {
    const PlannedFile& f = plan.files[i];
    ZipImage image;
    if (!queue.Take(i, &image, error)) {
      ok = false;
      break;
    }
    outcome->inputBytes += image.size;
    unsigned char head[4];
    std::vector<unsigned char> name(f.name.begin(), f.name.end());
    package::ScrambleField(name.data(), static_cast<long>(name.size()));
    unsigned char tail[8];
    package::PutLE16(tail, f.time.DosDate());
    package::PutLE16(tail + 2, f.time.DosTime());
    package::PutLE32(tail + 4, static_cast<uint32_t>(image.bytes.size()));
    package::PutLE32(head, static_cast<uint32_t>(name.size()));
    int64_t end = file.position() + 12 + static_cast<int64_t>(name.size()) +
                  static_cast<int64_t>(image.bytes.size());
    if (end > INT32_MAX) {
      *error = "the package would be 2 GiB or larger (at " + f.source.relative +
               "); split the product into smaller packages";
      ok = false;
      break;
    }
    if (!file.Write(head, 4) || !file.Write(name.data(), name.size()) || !file.Write(tail, 8) ||
        !file.Write(image.bytes.data(), image.bytes.size())) {
      *error = file.WriteError();
      ok = false;
      break;
    }
    totalBlocks += package::BlocksFor(static_cast<int32_t>(image.bytes.size()));
    progress(i + 1, plan.files.size());
  }
  queue.Stop();
  for (std::thread& t : workers) t.join();
  if (!ok) return false;

  d.packageSize = static_cast<int32_t>(file.position());
  d.totalBlocks = static_cast<int32_t>(totalBlocks);
  unsigned char record[package::kDescriptorSize];
  package::EncodeDescriptor(d, record);
  if (!file.Overwrite(static_cast<long>(resource.fileOffset), record, sizeof record)) {
    *error = file.WriteError();
    return false;
  }
  outcome->packageBytes = file.position();
  outcome->payloadBytes = file.position() - static_cast<int64_t>(stub.size());
  return file.Finish(output, error);
}

}  // namespace builder
