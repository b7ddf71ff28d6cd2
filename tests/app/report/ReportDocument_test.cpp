// The report document without its window: templates made in code, a
// customisation tree made in code, fixture devices and scripted operations.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "../../engine/EngineTestSupport.h"
#include "../../src/FileTestSupport.h"
#include "../../src/TranslationTestSupport.h"
#include "Group.h"
#include "HeldFolder.h"
#include "OperationBackupRestore.h"
#include "OperationManager.h"
#include "Paths.h"
#include "ReportDocument.h"
#include "TranslationManager.h"
#include "Variant.h"

namespace {

using EngineTest::DeviceFixture;
using EngineTest::Journal;
using EngineTest::ScriptedOperation;

const char kMD5OfA[] = "0CC175B9C0F1B6A831C399E269772661";
const char kMD5OfB[] = "92EB5FFEE6AE2FEC3AD71C777531578F";
const char kMD5OfNothing[] = "D41D8CD98F00B204E9800998ECF8427E";

// Files in a folder, temporary ones included.
std::set<std::string> filesIn(const std::string& folder) {
  std::set<std::string> names;
  for (Files::DirectoryIterator it(folder); !it.atEnd(); it.next())
    if (it.isFile()) names.insert(it.getName());
  return names;
}

class ReportDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setTemplates("<doc>%REPORT%</doc>",
                 "[$(OperationName) $(OperationStatusState) $(OperationImageFile) $(DeviceImageFile)]");
    OEM::Group& root = FOEM.getRoot();
    root.addGroup("UI", "");
    root.group("UI")->addGroup("Graphics", "");
    root.group("UI/Graphics")->addGroup("OperationIcons", "");
    root.group("UI/Graphics")->addGroup("Devices", "");
    // Reads fall back to their category's icon; the backup has its own.
    addImage("UI/Graphics/OperationIcons/DiagnosticRead", "a");
    addImage("UI/Graphics/OperationIcons/RepairBackup", "b");
    addImage("UI/Graphics/Devices/Disk", "a");
    FDevices.addDisk("sda", 1);
    FDevices.icons["id:sda"] = "UI/Graphics/Devices/Disk";
  }

  void setTemplates(const std::string& document, const std::string& entry) {
    FTranslations.reset(new Translation::TranslationManager(nullptr));
    TranslationTest::addTranslation(*FTranslations, "en", "",
                                    {{"WindowReport.HTMLDocument", document.c_str()},
                                     {"WindowReport.HTMLReportEntry", entry.c_str()}});
    ASSERT_TRUE(FTranslations->setLanguage("en"));
    FDocument.reset(new ReportDocument(*FTranslations, FOEM, FOperations));
  }

  void addImage(const std::string& path, const std::string& bytes) {
    const size_t slash = path.rfind('/');
    FOEM.getRoot().group(path.substr(0, slash))->addValue(path.substr(slash + 1),
                                                          OEM::Variant(bytes.data(), bytes.size()), "");
  }

  ScriptedOperation* queue(EOperationType type, const std::string& device) {
    ScriptedOperation* operation = new ScriptedOperation(type, device, &FJournal);
    FOperations.addOperation(operation);
    return operation;
  }

  std::string generate(const std::vector<bool>& ticked, bool* written = nullptr) {
    return generateInto(FImages.path(), ticked, written);
  }

  std::string generateInto(const std::string& folder, const std::vector<bool>& ticked, bool* written = nullptr) {
    std::string html;
    const bool ok = FDocument->generate(
        html, [&ticked](int i) { return i >= int(ticked.size()) || ticked[i]; }, Files::HeldFolder::folder(folder));
    if (written != nullptr) *written = ok;
    return html;
  }

  DeviceFixture FDevices;
  Journal FJournal;
  OperationManager FOperations;
  OEM::OEMData FOEM;
  std::unique_ptr<Translation::TranslationManager> FTranslations;
  std::unique_ptr<ReportDocument> FDocument;
  TempFolder FImages;
};

TEST_F(ReportDocumentTest, OnlyTickedRowsMakeEntriesInQueueOrder) {
  queue(DiagnosticSequentialRead, "sda");
  queue(RepairBackup, "sda1");
  queue(DiagnosticRandomRead, "gone");
  EXPECT_EQ(generate({true, false, true}),
            std::string("<doc>[DiagnosticSequentialRead Pending ") + kMD5OfA + " " + kMD5OfA +
                "][DiagnosticRandomRead Pending " + kMD5OfA + " ]</doc>");
  EXPECT_EQ(generate({false, true, false}), std::string("<doc>[RepairBackup Pending ") + kMD5OfB + " ]</doc>");
}

TEST_F(ReportDocumentTest, MarkerCases) {
  struct Case {
    const char* document;
    std::vector<bool> ticked;
    const char* expected;
  };
  const Case cases[] = {
      {"<doc>%REPORT%</doc>", {false, false}, "<doc></doc>"},
      {"<doc>%REPORT%|%REPORT%</doc>", {true, false}, "<doc>[DiagnosticSequentialRead]|%REPORT%</doc>"},
      {"%REPORT%", {true, true}, "[DiagnosticSequentialRead][RepairBackup]"},
      {"<doc>%REPORT</doc>", {true, true}, "<doc>%REPORT</doc>"},
  };
  queue(DiagnosticSequentialRead, "sda");
  queue(RepairBackup, "sda");
  for (const Case& c : cases) {
    setTemplates(c.document, "[$(OperationName)]");
    EXPECT_EQ(generate(c.ticked), c.expected) << c.document;
  }
  // Without a marker no entry is made, so no icon is written either.
  generateInto(FImages.path("unused"), {true, true});
  EXPECT_FALSE(Files::isDirectory(FImages.path("unused")));
}

// The computer's name and a volume's label are chosen outside the program:
// spelling the marker, they neither move the entries nor take a second
// copy. The document places the entries as its variable; a document
// written with the marker in its own text still works, and only that
// marker counts.
TEST_F(ReportDocumentTest, AValueSpellingTheMarkerLeavesTheEntriesWhereTheyBelong) {
  EngineTest::FakeLogicalDevice* volume = FDevices.addVolume("sdc");
  volume->volumeLabel = "%REPORT%";
  queue(DiagnosticSequentialRead, "sdc");
  struct Case {
    const char* document;
    const char* expected;
  } const cases[] = {
      {"<h1>$(ComputerName)</h1><p>$(ReportEntries)</p>", "<h1>%REPORT%</h1><p>[%REPORT%]</p>"},
      {"<h1>$(ComputerName)</h1><p>%REPORT%</p>", "<h1>&#37;REPORT&#37;</h1><p>[%REPORT%]</p>"},
      {"<h1>${return ComputerName}</h1><p>%REPORT%</p>", "<h1>&#37;REPORT&#37;</h1><p>[%REPORT%]</p>"},
  };
  for (const Case& c : cases) {
    setTemplates(c.document, "[$(VolumeLabel)]");
    FTranslations->getGlobalVariables().assign("ComputerName", "%REPORT%");
    EXPECT_EQ(generate({true}), c.expected) << c.document;
  }
  // A document that places no entries makes none, and writes no icon.
  setTemplates("<doc>$(ComputerName)</doc>", "[$(OperationName)]");
  FTranslations->getGlobalVariables().assign("ComputerName", "host");
  EXPECT_EQ(generateInto(FImages.path("unused"), {true}), "<doc>host</doc>");
  EXPECT_FALSE(Files::isDirectory(FImages.path("unused")));
}

TEST_F(ReportDocumentTest, NoOperationLeavesTheDocumentWithoutItsMarker) {
  EXPECT_EQ(generate({}), "<doc></doc>");
}

TEST_F(ReportDocumentTest, StatusVariables) {
  struct Case {
    float progress;
    uint64_t elapsedUS;
    int state;
    int result;
    const char* expected;
  };
  const Case cases[] = {
      {0.999f, 1999999, Completed, resOK, "100 1999999 1999 1 Completed resOK"},
      {0.9989f, 0, Running, resOK, "99 0 0 0 Running resOK"},
      {0.005f, 999, Failed, resCancelled, "0 999 0 0 Failed resCancelled"},
      {1.0f, 1000000, Finalizing, resOK, "100 1000000 1000 1 Finalizing resOK"},
      {0.5f, 0, 6, 39, "50 0 0 0  <Unknown>"},
  };
  setTemplates("%REPORT%",
               "$(OperationStatusProgressPercent) $(OperationStatusUSElapsed) $(OperationStatusMSElapsed) "
               "$(OperationStatusSecondsElapsed) $(OperationStatusState) $(OperationStatusResult)");
  ScriptedOperation* operation = queue(DiagnosticSequentialRead, "sda");
  for (const Case& c : cases) {
    OperationStatus status;
    status.progress = c.progress;
    status.elapsedUS = c.elapsedUS;
    status.state = EOperationState(c.state);
    status.result = EResultCode(c.result);
    operation->setStatus(status);
    EXPECT_EQ(generate({true}), c.expected) << c.progress;
  }
  // The figures of the transfer and the pass come through as stored.
  OperationStatus status;
  status.passIndex = -2;
  status.currentSector = 18446744073709551615ull;
  status.ioByteCount = 1234567890123ull;
  operation->setStatus(status);
  setTemplates("%REPORT%",
               "$(OperationStatusPassIndex) $(OperationStatusCurrentSector) $(OperationStatusIOByteCount)");
  EXPECT_EQ(generate({true}), "-2 18446744073709551615 1234567890123");
}

TEST_F(ReportDocumentTest, IconFilesAreNamedByTheirDigestAndWrittenOnce) {
  addImage("UI/Graphics/OperationIcons/RepairWrite", "b");  // the same bytes as the backup's icon
  FOEM.getRoot().group("UI/Graphics/OperationIcons")->addValue("RepairFormat", OEM::Variant("text"), "");
  queue(DiagnosticSequentialRead, "sda");  // category icon "a", the disk's icon "a" too
  queue(DiagnosticButterflyRead, "sda");
  queue(RepairBackup, "gone");             // own icon "b"
  queue(RepairWipe, "gone");               // category icon, also "b"
  queue(RepairFormat, "gone");             // a value that is no image counts as no bytes
  queue(DiagnosticSequentialWrite, "gone");  // neither key exists
  setTemplates("%REPORT%", "$(OperationImageFile),");
  bool written = false;
  EXPECT_EQ(generate({}, &written), std::string(kMD5OfA) + "," + kMD5OfA + "," + kMD5OfB + "," + kMD5OfB + "," +
                                         kMD5OfNothing + ",,");
  EXPECT_TRUE(written);
  EXPECT_EQ(filesIn(FImages.path()), (std::set<std::string>{kMD5OfA, kMD5OfB, kMD5OfNothing}));
  EXPECT_EQ(readWholeFile(FImages.path(kMD5OfA)), "a");
  EXPECT_EQ(readWholeFile(FImages.path(kMD5OfNothing)), "");

  // An existing file of that name is trusted and left as it is.
  writeWholeFile(FImages.path(kMD5OfB), "other");
  generate({});
  EXPECT_EQ(readWholeFile(FImages.path(kMD5OfB)), "other");

  // The digest of a path is taken once: a changed value keeps its old name
  // for the life of the document.
  FOEM.getRoot().group("UI/Graphics/OperationIcons")->removeValue("DiagnosticRead");
  addImage("UI/Graphics/OperationIcons/DiagnosticRead", "changed");
  EXPECT_EQ(FDocument->exportImage("UI/Graphics/OperationIcons/DiagnosticRead",
                                   Files::HeldFolder::folder(FImages.path()), written),
            kMD5OfA);
}

// No folder is made for the icons, and a failed write is tried again by the
// next generation.
TEST_F(ReportDocumentTest, IconsGoOnlyIntoExistingFoldersAndTheNextGenerationRepairsAFailedWrite) {
  queue(DiagnosticSequentialRead, "sda");
  writeWholeFile(FImages.path("blocker"), "");
  const struct {
    std::string folder;
    int error;
  } cases[] = {{FImages.path("blocker/icons"), ENOTDIR}, {FImages.path("new/icons"), ENOENT}};
  for (const auto& c : cases) {
    bool written = true;
    EXPECT_NE(generateInto(c.folder, {}, &written).find(kMD5OfA), std::string::npos);
    EXPECT_FALSE(written);
    EXPECT_EQ(FDocument->getFailedImagePath(), c.folder + "/" + kMD5OfA);
    EXPECT_EQ(FDocument->getFailedImageError(), c.error);
  }
  EXPECT_FALSE(Files::isDirectory(FImages.path("new")));

  const std::string made = FImages.path("new");
  ASSERT_TRUE(Files::createDirectory(made));
  bool written = false;
  generateInto(made, {}, &written);
  EXPECT_TRUE(written);
  EXPECT_EQ(filesIn(made), (std::set<std::string>{kMD5OfA}));
}

// A link under an icon's name is no icon file: it is replaced by the icon,
// and what it names keeps every byte.
TEST_F(ReportDocumentTest, ALinkUnderAnIconsNameIsReplacedNotFollowed) {
  queue(DiagnosticSequentialRead, "sda");
  const std::string victim = FImages.path("victim"), icon = FImages.path(kMD5OfA);
  writeWholeFile(victim, "root's own\n");
  ASSERT_EQ(symlink(victim.c_str(), icon.c_str()), 0);
  bool written = false;
  generate({}, &written);
  EXPECT_TRUE(written);
  EXPECT_FALSE(std::filesystem::is_symlink(icon));
  EXPECT_EQ(readWholeFile(icon), "a");
  EXPECT_EQ(readWholeFile(victim), "root's own\n");
}

// Saved into a folder of the user who raised the program, the report and
// its icons are made by that user, so theirs, and readable as any document
// they save, so that they, and the opener that shows it as them, can open
// it; a folder of root's, which that user may not write to, takes none of
// them. The raising user comes from the environment: each save (the icons,
// then the report beside them) runs in a child process.
TEST_F(ReportDocumentTest, AReportSavedIntoAFolderOfTheRaisingUserIsTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  queue(DiagnosticSequentialRead, "sda");
  queue(RepairBackup, "sda1");
  ASSERT_EQ(chmod(FImages.path().c_str(), 0711), 0);
  const struct {
    std::string folder;
    uid_t owner;
  } cases[] = {{FImages.path("theirs"), kOtherUser}, {FImages.path("root's"), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ASSERT_EQ(mkdir(c.folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(c.folder.c_str(), c.owner, c.owner), 0);
    const std::string report = c.folder + "/report.html";
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      unsetenv("PKEXEC_UID");
      setenv("SUDO_UID", "65534", 1);
      setenv("SUDO_GID", "65534", 1);
      umask(022);
      bool written = false;
      const std::string html = generateInto(c.folder, {}, &written);
      _exit(written && ReportDocument::replaceFile(Files::HeldFolder::folder(c.folder), "report.html",
                                                   html.data(), html.size()) == 0
                ? 0
                : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (c.owner == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_TRUE(filesIn(c.folder).empty());
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(filesIn(c.folder), (std::set<std::string>{"report.html", kMD5OfA, kMD5OfB}));
    for (const std::string& name : filesIn(c.folder)) {
      struct stat made;
      ASSERT_EQ(lstat((c.folder + "/" + name).c_str(), &made), 0) << name;
      EXPECT_EQ(made.st_uid, c.owner) << name;
      EXPECT_EQ(made.st_gid, c.owner) << name;
      EXPECT_EQ(made.st_mode & 07777, 0644u) << name;
    }
    EXPECT_EQ(asOtherUser([&] { return readWholeFile(report).find(kMD5OfB) != std::string::npos ? 0 : 1; }), 0);
  }
}

// A write cut short by the file-size limit leaves no file under the
// digest's name, so the next generation writes it again instead of
// trusting a short file. Run in a child: the limit is the process's.
TEST_F(ReportDocumentTest, AShortIconWriteLeavesNoFileBehind) {
  addImage("UI/Graphics/OperationIcons/BenchmarkRead", std::string(100000, 'x'));
  queue(BenchmarkSequentialRead, "sda");
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool written = true;
    generate({}, &written);
    std::set<std::string> left = filesIn(FImages.path());
    left.erase(kMD5OfA);  // the small device icon fits
    _exit(!written && left.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  bool written = false;
  generate({}, &written);
  EXPECT_TRUE(written);
  std::string name;
  for (const std::string& file : filesIn(FImages.path()))
    if (file != kMD5OfA) name = file;
  EXPECT_EQ(Files::getFileSize(FImages.path(name)), 100000);
}

// Everything from outside the program (device values, image paths, the
// host name) reaches the templates as HTML text; the templates' own
// mark-up and the numbers stay as they are.
TEST_F(ReportDocumentTest, OutsideValuesAreEscaped) {
  EngineTest::FakePhysicalDevice* disk = FDevices.addDisk("sdb", 1);
  disk->model = "<script>alert(1)</script>";
  disk->serial = "a&b";
  disk->vendor = "\"quoted\"";
  EngineTest::FakeLogicalDevice* volume = FDevices.addVolume("sdc");
  volume->volumeLabel = "<img src=x onerror='x'>";
  volume->mountPoints = {"/media/<b>"};
  volume->volumeSerial = "1>0";
  queue(DiagnosticSequentialRead, "sdb");
  OperationBackup* backup = new OperationBackup("id:sdc");
  backup->setFileName("/home/u/it's <mine>.img");
  FOperations.addOperation(backup);

  setTemplates("<p>$(ComputerName)</p>%REPORT%",
               "<td>$(HardwareModel)|$(HardwareSerial)|$(HardwareVendor)|$(ComputerName)|$(BlockCount)</td>");
  FTranslations->getGlobalVariables().assign("ComputerName", "<host>");
  EXPECT_EQ(generate({true, false}),
            "<p>&lt;host&gt;</p>"
            "<td>&lt;script&gt;alert(1)&lt;/script&gt;|a&amp;b|&quot;quoted&quot;|&lt;host&gt;|16</td>");
  setTemplates("%REPORT%", "<td>$(VolumeLabel)|$(MountPoint0)|$(VolumeSerial)|$(OperationFileName)</td>");
  EXPECT_EQ(generate({false, true}),
            "<td>&lt;img src=x onerror=&#39;x&#39;&gt;|/media/&lt;b&gt;|1&gt;0|/home/u/it&#39;s &lt;mine&gt;.img</td>");
  // The worker's findings name another program and quote the mount tool.
  OperationStatus status = backup->getStatus();
  status.openerProcess = 7;
  status.openerName = "<i>";
  status.notMountedAgain = "/media/<b>";
  status.notMountedReason = "mount: /media/<b>: failed";
  backup->setStatus(status);
  setTemplates("%REPORT%",
               "<td>$(OperationStatusOpenerProcess)|$(OperationStatusOpenerName)|"
               "$(OperationStatusNotMountedAgain)|$(OperationStatusNotMountedReason)</td>");
  EXPECT_EQ(generate({false, true}), "<td>7|&lt;i&gt;|/media/&lt;b&gt;|mount: /media/&lt;b&gt;: failed</td>");
}

}  // namespace
