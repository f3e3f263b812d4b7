// zlib-extract ARCHIVE FOLDER: the plain reference the library is measured
// against. It maps nothing and checks little: it reads the end record and
// the central directory, and for each member seeks to its data, inflates it
// (or copies it, for a stored member) through 64 KiB buffers, folds the
// output into a CRC-32 and writes it with write(2). Folders are made as
// member names need them. No time stamps or attributes are applied, so the
// reference does strictly less work per file than a real extractor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 64 * 1024;

// Little-endian 32-bit read. The top byte is widened first so that shifting it by 24 stays in
// unsigned arithmetic.
uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool ReadAt(int fd, void* buffer, size_t count, off_t at) {
  return pread(fd, buffer, count, at) == static_cast<ssize_t>(count);
}

// Creates each prefix that ends before a '/': "a/b/c.txt" makes "a" then "a/b". Failures, such as
// an existing folder, are ignored.
void MakeParents(const std::string& name) {
  for (size_t i = name.find('/'); i != std::string::npos; i = name.find('/', i + 1)) {
    mkdir(name.substr(0, i).c_str(), 0777);
  }
}

// Repeats until every byte is taken, since write(2) may accept only part. Zero or an error stops
// it.
bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

struct Member {
  std::string name;
  uint16_t method;
  uint32_t crc, compressed, size, offset;
};

bool Extract(int in, const Member& m, unsigned char* inBuf, unsigned char* outBuf) {
  unsigned char local[30];
  // The 30-byte local header must start with its own signature. Its name and extra lengths, at 26
  // and 28, may differ from the central directory's, so the data offset is taken from here.
  if (!ReadAt(in, local, 30, m.offset) || Le32(local) != 0x04034b50) return false;
  off_t at = m.offset + 30 + Le16(local + 26) + Le16(local + 28);
  MakeParents(m.name);
  // A name ending in '/' is a folder: it counts as done when it exists afterwards.
  if (!m.name.empty() && m.name.back() == '/') {
    return mkdir(m.name.c_str(), 0777) == 0 || errno == EEXIST;
  }
  int out = open(m.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return false;
  uLong crc = crc32(0, nullptr, 0);
  uint32_t left = m.compressed;
  bool ok = true;
  if (m.method == 0) {
    while (left > 0 && ok) {
      size_t n = left < kChunk ? left : kChunk;
      ok = ReadAt(in, outBuf, n, at) && WriteAll(out, outBuf, n);
      crc = crc32(crc, outBuf, static_cast<uInt>(n));
      at += static_cast<off_t>(n);
      left -= static_cast<uint32_t>(n);
    }
  } else {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // A negative window size selects raw deflate with no zlib header, as ZIP stores it.
    inflateInit2(&z, -15);
    int rc = Z_OK;
    while (ok && rc != Z_STREAM_END) {
      // Input is refilled only once inflate has taken all of the last chunk and compressed bytes
      // remain.
      if (z.avail_in == 0 && left > 0) {
        size_t n = left < kChunk ? left : kChunk;
        ok = ReadAt(in, inBuf, n, at);
        at += static_cast<off_t>(n);
        left -= static_cast<uint32_t>(n);
        z.next_in = inBuf;
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = outBuf;
      z.avail_out = kChunk;
      rc = inflate(&z, Z_NO_FLUSH);
      // Any result other than Z_OK or Z_STREAM_END ends the member as failed, including
      // Z_BUF_ERROR when input runs out before the stream end.
      if (rc != Z_OK && rc != Z_STREAM_END) ok = false;
      size_t produced = kChunk - z.avail_out;
      crc = crc32(crc, outBuf, static_cast<uInt>(produced));
      if (ok && !WriteAll(out, outBuf, produced)) ok = false;
    }
    inflateEnd(&z);
  }
  close(out);
  // The CRC of the written bytes must match the central directory's value.
  return ok && crc == m.crc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zlib-extract ARCHIVE FOLDER\n");
    return 2;
  }
  int in = open(argv[1], O_RDONLY);
  if (in < 0) {
    std::perror(argv[1]);
    return 1;
  }
  mkdir(argv[2], 0777);
  if (chdir(argv[2]) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  off_t fileSize = lseek(in, 0, SEEK_END);
  // The end record is 22 bytes plus a comment of at most 65535, so the last 66000 bytes always
  // hold it.
  size_t tail = fileSize < 66000 ? static_cast<size_t>(fileSize) : 66000;
  std::vector<unsigned char> buf(tail);
  if (!ReadAt(in, buf.data(), tail, fileSize - static_cast<off_t>(tail))) return 1;
  size_t end = std::string::npos;
  // Scans backwards from the last offset with room for 22 bytes, so the record nearest the end
  // wins. A file under 22 bytes is never scanned and fails.
  for (size_t i = tail >= 22 ? tail - 22 + 1 : 0; i-- > 0;) {
    if (Le32(&buf[i]) == 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return 1;
  uint16_t count = Le16(&buf[end + 10]);
  uint32_t dirSize = Le32(&buf[end + 12]), dirOffset = Le32(&buf[end + 16]);
  std::vector<unsigned char> dir(dirSize);
  if (!ReadAt(in, dir.data(), dirSize, dirOffset)) return 1;
  std::vector<Member> members;
  // Stops at the recorded count or when a fixed 46-byte header no longer fits in the directory
  // read.
  for (size_t p = 0, i = 0; i < count && p + 46 <= dir.size(); ++i) {
    const unsigned char* r = &dir[p];
    if (Le32(r) != 0x02014b50) return 1;
    Member m;
    m.method = Le16(r + 10);
    m.crc = Le32(r + 16);
    m.compressed = Le32(r + 20);
    m.size = Le32(r + 24);
    m.offset = Le32(r + 42);
    uint16_t n = Le16(r + 28), e = Le16(r + 30), c = Le16(r + 32);
    m.name.assign(reinterpret_cast<const char*>(r + 46), n);
    members.push_back(m);
    // The next record follows this one's name, extra field and comment.
    p += 46 + n + e + c;
  }
  // One pair of 64 KiB buffers serves every member.
  std::vector<unsigned char> inBuf(kChunk), outBuf(kChunk);
  int failed = 0;
  for (const Member& m : members) {
    if (!Extract(in, m, inBuf.data(), outBuf.data())) {
      std::fprintf(stderr, "zlib-extract: %s failed\n", m.name.c_str());
      ++failed;
    }
  }
  close(in);
  return failed == 0 ? 0 : 1;
}
