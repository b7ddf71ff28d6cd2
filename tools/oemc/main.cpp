// oemc: compiles a customisation description into a customisation file, and
// dumps a customisation file back into a description.
//
//   oemc compile <description.xml> <output file>
//   oemc dump <customisation file> <description.xml>

#include "Description.h"

#include "File.h"
#include "Group.h"
#include "Paths.h"

#include <cstdio>
#include <string>

namespace {

int usage() {
  fprintf(stderr,
          "usage: oemc compile <description.xml> <output file>\n"
          "       oemc dump <customisation file> <description.xml>\n");
  return 2;
}

int failure(const std::string& message) {
  fprintf(stderr, "oemc: %s\n", message.c_str());
  return 1;
}

int compile(const std::string& description, const std::string& output) {
  OEM::OEMData data;
  std::string error;
  if (!OEMDescription::compile(description, data.getRoot(), error)) return failure(error);
  // Written beside the target and renamed at the end, so a failed run never
  // leaves a partial file under the real name.
  const std::string part = output + ".part";
  bool saved = false;
  int64_t size = -1;
  {
    Files::File file(part);
    if (!file.create()) return failure("cannot create " + part);
    saved = data.save(file);
    size = file.getPosition();
  }
  if (!saved) {
    Files::deleteFile(part);
    return failure(description + ": the content does not fit the customisation file format");
  }
  if (Files::getFileSize(part) != size || rename(part.c_str(), output.c_str()) != 0) {
    Files::deleteFile(part);
    return failure("cannot write " + output);
  }
  return 0;
}

int dump(const std::string& input, const std::string& description) {
  OEM::OEMData data;
  Files::File file(input);
  if (!file.open(false)) return failure("cannot open " + input);
  if (!data.load(file)) return failure(input + ": not a valid customisation file");
  std::string error;
  if (!OEMDescription::dump(data.getRoot(), description, error)) return failure(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return usage();
  const std::string command = argv[1];
  if (command == "compile") return compile(argv[2], argv[3]);
  if (command == "dump") return dump(argv[2], argv[3]);
  return usage();
}
