// A fresh scratch folder per test, removed with everything in it afterwards.
// Tests that work with relative names can make it the current folder.
#ifndef VSFX_TESTS_SUPPORT_TEST_DIR_H_
#define VSFX_TESTS_SUPPORT_TEST_DIR_H_

#include <string>

class TestDir {
 public:
  // With `enter`, the folder becomes the current folder until destruction.
  explicit TestDir(bool enter = false);
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with a relative name by '/'.
  std::string Join(const std::string& relative) const;

  // Small file helpers for fixtures (paths relative to the folder).
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_cwd_;
};

#endif  // VSFX_TESTS_SUPPORT_TEST_DIR_H_
