/*
 * Creates a uniquely named scratch folder under the system temp folder and can make it the current
 * folder. On destruction it restores the previous current folder, makes every entry owner-writable
 * and removes the tree, ignoring errors. The file helpers resolve names through Join, so they work
 * whether or not the folder was entered.
 */
#include "support/test_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TestDir::TestDir(bool enter) {
  static std::atomic<int> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The name mixes a clock stamp, a process-wide counter and the attempt number, so the loop
  // retries with a new name while create_directory finds the name taken or fails.
  for (int attempt = 0;; ++attempt) {
    std::ostringstream name;
    name << "vsfx-test-" << stamp << "-" << counter++ << "-" << attempt;
    fs::path candidate = fs::temp_directory_path() / name.str();
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate.generic_string();
      break;
    }
  }
  if (enter) {
    // previous_cwd_ stays empty without `enter`, which tells the destructor not to change folders.
    previous_cwd_ = fs::current_path().string();
    fs::current_path(path_);
  }
}

TestDir::~TestDir() {
  std::error_code ec;
  // The previous folder is restored first because Windows cannot remove a folder that is still
  // current.
  if (!previous_cwd_.empty()) fs::current_path(previous_cwd_, ec);
  // Read-only files must be made writable first on Windows.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TestDir::Join(const std::string& relative) const {
  return path_ + "/" + relative;
}

void TestDir::WriteFile(const std::string& relative, const std::string& bytes) const {
  std::ofstream out(Join(relative), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestDir::ReadFile(const std::string& relative) const {
  std::ifstream in(Join(relative), std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened yields an empty string.
  out << in.rdbuf();
  return out.str();
}

bool TestDir::Exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(Join(relative), ec);
}
