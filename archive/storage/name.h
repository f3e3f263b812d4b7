// ZRName: the library's string for names. It owns a heap copy of its text,
// applies its case mode on every assignment and remembers the text it held
// before the last change (renames need both).
#ifndef VSFX_ARCHIVE_STORAGE_NAME_H_
#define VSFX_ARCHIVE_STORAGE_NAME_H_

enum {
  ZR_CASE_UPPER = 0,        // text upper-cased on assignment
  ZR_CASE_LOWER = 1,        // text lower-cased on assignment
  ZR_CASE_SENSITIVE = 2,    // kept; compared exactly
  ZR_CASE_INSENSITIVE = 3,  // kept; compared without regard to case
};

class ZRName {
 public:
  ZRName(const char* text, int caseMode);
  ZRName(const ZRName& other);
  ZRName& operator=(const ZRName& other) { return Assign(other.text); }
  ~ZRName();

  // A null text counts as "". Assigning the very pointer held changes nothing.
  ZRName& Assign(const char* text);
  ZRName& Assign(const ZRName& other) { return Assign(other.text); }

  const char* Get() const { return text ? text : ""; }
  const char* GetPrevious() const { return previous ? previous : ""; }
  int CaseMode() const { return caseMode; }
  // True when allocation of the current text failed.
  bool Failed() const { return text == nullptr; }

  // Replaces the last component's extension (from its last '.') with
  // `extension` (dot included), or appends it; the old text becomes previous.
  ZRName& ChangeExtension(const char* extension);
  // Keeps what follows the last '\' (else '/', else ':'), in place.
  ZRName& StripPath();
  // 1 when the name matches the wildcard pattern under its case mode, else 0.
  int Matches(const char* pattern) const;
  // Compares with `other` case-sensitively in ZR_CASE_SENSITIVE, else
  // without regard to case. Returns true when equal.
  bool Equals(const char* other) const;

 private:
  char* text;
  char* previous = nullptr;
  int caseMode;
};

#endif  // VSFX_ARCHIVE_STORAGE_NAME_H_
