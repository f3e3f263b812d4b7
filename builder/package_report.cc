/*
 * Gathers a package report in one walk: a PackageReader opens the package, its settings are
 * copied, and then, as the scope asks, the identity and checksum are read, the PE structure is
 * checked, and every record's image is read before the end checks. The first problem stops the
 * walk and is stored with its stage and class. Open must succeed before anything reads the
 * reader's descriptor or image.
 */
#include "builder/package_report.h"

#include "builder/pe_image.h"
#include "platform/platform.h"

namespace builder {

namespace {

const char* ClassName(package::ProblemClass problemClass) {
  switch (problemClass) {
    case package::kUnwritable: return "cannot be installed";
    case package::kTooLong: return "too long";
    // kDamaged and any class not listed above fall here.
    default: return "damaged";
  }
}

void SetProblem(ReportProblem::Stage stage, const char* problemClass, const std::string& message,
                PackageReport* report) {
  report->hasProblem = true;
  report->problem.stage = stage;
  report->problem.problemClass = problemClass;
  report->problem.message = message;
}

// A path that names nothing or a folder is no package file at all.
bool NoFileThere(const std::string& path) {
  platform::FileInfo info;
  // A failed stat and a folder both count as no file, so the failure is reported as "unreadable"
  // rather than with the reader's class.
  return platform::Stat(path.c_str(), &info) != 0 || info.directory;
}

void ReadSettings(PackageReader& reader, PackageReport* report) {
  report->opened = true;
  report->descriptor = reader.descriptor();
  report->optionsRecord = reader.optionsRecord();
  report->options = reader.options();
  report->pe32plus = reader.resource().pe32plus;
  report->fileLength = reader.fileLength();
  report->signature = reader.SignatureFollows();
}

void ReadIdentity(PackageReader& reader, PackageReport* report) {
  report->identityRead = ViewIdentity(reader.image(), &report->identity, &report->identityError);
  // The checksum reads the whole file, so it is computed only once the identity was read.
  if (report->identityRead) report->checksumComputed = reader.Checksum(&report->checksum);
}

// Every record and its image, then the checks after the last one.
void ReadRecords(PackageReader& reader, bool decode, PackageReport* report) {
  std::string error;
  ReportFile file;
  // Next ends with an empty error at the last record, and a ReadImage failure breaks with the
  // error set. CheckEnd therefore runs only after a clean end.
  while (reader.Next(&file.entry, &error)) {
    if (!reader.ReadImage(file.entry, decode, &file.member, &error)) break;
    report->files.push_back(file);
    // Resets the record so no field of one record carries over into the next.
    file = ReportFile();
  }
  if (error.empty()) reader.CheckEnd(&error);
  if (!error.empty()) {
    SetProblem(ReportProblem::kRecords, ClassName(reader.problemClass()), error, report);
  }
}

}  // namespace

void GatherReport(const std::string& path, unsigned codePage, const ReportScope& scope,
                  PackageReport* report) {
  *report = PackageReport();
  report->path = path;
  report->codePage = codePage;
  PackageReader reader(codePage);
  std::string error;
  if (!reader.Open(path, &error)) {
    SetProblem(ReportProblem::kOpening,
               NoFileThere(path) ? "unreadable" : ClassName(reader.problemClass()), error,
               report);
    return;
  }
  ReadSettings(reader, report);
  if (scope.identity) ReadIdentity(reader, report);
  if (scope.verify &&
      !CheckPeStructure(reader.image(), reader.descriptor().payloadOffset, &error)) {
    SetProblem(ReportProblem::kStructure, ClassName(reader.problemClass()),
               "the program " + error, report);
    return;
  }
  ReadRecords(reader, scope.verify, report);
}

}  // namespace builder
