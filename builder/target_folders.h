// What stands on disk where an extraction into a folder DIR will write.
// `vsfx extract` and `vsfx unzip` both check every name with this before
// they write a byte.
#ifndef VSFX_BUILDER_TARGET_FOLDERS_H_
#define VSFX_BUILDER_TARGET_FOLDERS_H_

#include <set>
#include <string>

namespace builder {

// Checks the folders between `dir` and `relative` ('/'-separated, in the
// encoding platform calls take) without following links: each must be
// missing or a real folder. A link there would take the write outside
// DIR, wherever the link points; a file there would stop the extraction
// half-way. For a name ending with '/' (a folder itself) that folder is
// checked too. `checked` holds the folders already seen and is extended.
// False with `error` set when one is in the way.
bool CheckFoldersOnTheWay(const std::string& dir, const std::string& relative,
                          std::set<std::string>* checked, std::string* error);

}  // namespace builder

#endif  // VSFX_BUILDER_TARGET_FOLDERS_H_
