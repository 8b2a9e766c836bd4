// File names on the host as DOS users expect them: "\" and "/" both separate
// directories, and a name that does not exist as typed is matched the way DOS
// would see the directory (letter case ignored, names cut to 8.3).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace m2 {

// The typed name with "\" turned into "/".
std::string ToHostPath(std::string_view name);

// The DOS view of one path component: upper case, base cut to 8 characters,
// extension cut to 3.
std::string DosKey(std::string_view component);

// The entry of the host directory `dir` ("" for the current one) that DOS
// would take for the name `component`: the one whose DosKey is the name's,
// the first in sorted order when there are several. A name with more than
// one dot is no DOS name and matches nothing this way. Every DOS-name lookup
// of the tools and of the embedded PC's drive goes through here.
std::optional<std::string> MatchDosName(const std::string& dir, std::string_view component);

// The host path of an existing file or directory with this name: the name as
// typed first, then component by component in the DOS way (ties go to the
// first match in sorted order).
std::optional<std::string> ResolveExisting(std::string_view name);

// Like ResolveExisting, but only ordinary files count.
std::optional<std::string> ResolveExistingFile(std::string_view name);

// The host path under which to create a file: an existing file that matches
// the name in the DOS way is replaced; otherwise the name as typed.
std::string ResolveForCreate(std::string_view name);

// Splits a search path at ";" and, on the host, at ":" unless that ":" follows a
// single letter at the start of an entry (a drive prefix). An empty entry ends
// the list.
std::vector<std::string> SplitSearchPath(std::string_view value);

struct FoundFile {
  std::string shownName;  // as built: directory, "\" where needed, file name
  std::string hostPath;   // where the file is on the host
};

// Looks for an ordinary file: the name itself first, then in each directory of
// the environment variable's search path in order.
std::optional<FoundFile> FindOnPath(std::string_view fileName, const char* environmentVariable);
std::optional<FoundFile> FindOnSearchPath(std::string_view fileName, const std::vector<std::string>& directories);

}  // namespace m2
