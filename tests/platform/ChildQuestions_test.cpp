#include "ChildQuestions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../src/ChildReaper.h"
#include "../src/FileTestSupport.h"
#include "AskingProgram.h"
#include "RawDevices.h"
#include "TestAsker.h"

namespace {

using Platform::AskedQuestion;
using Platform::ChildQuestions;

// Waits for a state (a minute at most).
bool waitUntil(const std::function<bool()>& reached) {
  for (int i = 0; i < 6000; ++i) {
    if (reached()) return true;
    usleep(10000);
  }
  return reached();
}

// Whether the process has ended: gone, or a zombie its new parent has not
// reaped yet.
bool isGone(pid_t process) {
  const std::string stat = readWholeFile("/proc/" + std::to_string(process) + "/stat");
  const size_t name = stat.rfind(')');
  return stat.empty() || (name != std::string::npos && name + 2 < stat.size() &&
                          (stat[name + 2] == 'Z' || stat[name + 2] == 'X'));
}

// Each test's children are its own: it ends once they have all ended and
// been reaped, so none is left for the next test to find.
class ChildQuestionsTest : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_TRUE(waitUntil([&] { return waiting->reap() == 0; })) << "a child given up on did not end";
    EXPECT_TRUE(noChildLeft()) << "a child is left to reap";
  }

  std::unique_ptr<ChildQuestions> ask(std::vector<AskedQuestion> questions, int milliseconds) {
    return std::make_unique<ChildQuestions>(Platform::testAskingProgram(), std::move(questions), milliseconds,
                                            waiting);
  }

  const std::shared_ptr<Platform::WaitingAskers> waiting = std::make_shared<Platform::WaitingAskers>();
};

}  // namespace

// Every question is asked at once by one child, each on its own: those
// that hold it past the time are given up together, however many they are,
// by killing that one child, which the caller's list keeps with their keys,
// and hold up none of the others, which are answered, whole (NULs too). A
// later look does not ask them again while an asker of theirs waits (a
// killed child that a disk holds in the kernel, which a test cannot make:
// here one of the test's own that waits until it is killed), and asks them
// once it has ended.
TEST_F(ChildQuestionsTest, QuestionsThatHoldTheirChildAreGivenUpTogetherAndHoldUpNoneOfTheOthers) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  const std::vector<uint64_t> keys{11, 12, 13, 14, 15, 16};
  const std::set<size_t> holding{1, 3, 4};
  const auto told = [](size_t index) { return std::string("answer\0", 7) + std::to_string(index); };
  const auto look = [&](int milliseconds) {
    std::vector<AskedQuestion> questions;
    for (size_t index = 0; index < keys.size(); ++index) {
      if (holding.count(index) != 0) {
        questions.push_back({keys[index], {"hold-while", flag, told(index)}});
      } else {
        questions.push_back({keys[index], {"answer", told(index)}});
      }
    }
    auto asked = ask(std::move(questions), milliseconds);
    EXPECT_TRUE(asked->collect(-1));
    return asked;
  };
  {
    SCOPED_TRACE("the first look");
    const auto questions = look(1000);
    EXPECT_EQ(questions->childrenMade(), 1u);
    for (size_t index = 0; index < keys.size(); ++index) {
      SCOPED_TRACE(index);
      const bool held = holding.count(index) != 0;
      EXPECT_EQ(questions->state(index), held ? ChildQuestions::Stalled : ChildQuestions::Answered);
      EXPECT_EQ(questions->answer(index), held ? "" : told(index));
      // One child was given up on, for all of them.
      EXPECT_EQ(questions->stalledAsker(index), held ? questions->stalledAsker(1) : 0);
    }
    EXPECT_NE(questions->stalledAsker(1), 0);
  }
  unlink(flag.c_str());
  ASSERT_TRUE(waitUntil([&] { return waiting->reap() == 0; })) << "the child given up on did not end";
  fflush(nullptr);
  const pid_t standIn = fork();
  if (standIn == 0) {
    for (;;) pause();
  }
  ASSERT_NE(standIn, -1);
  waiting->add(standIn, {keys[1], keys[3], keys[4]});
  {
    SCOPED_TRACE("a look while an asker of the held ones still waits");
    // They would answer now: Stalled says they were not asked.
    const auto questions = look(600000);
    EXPECT_EQ(questions->childrenMade(), 1u);
    for (size_t index = 0; index < keys.size(); ++index) {
      SCOPED_TRACE(index);
      const bool held = holding.count(index) != 0;
      EXPECT_EQ(questions->state(index), held ? ChildQuestions::Stalled : ChildQuestions::Answered);
      EXPECT_EQ(questions->stalledAsker(index), 0);
    }
  }
  kill(standIn, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return waiting->reap() == 0; })) << "the stand-in did not end";
  {
    SCOPED_TRACE("a look once it has ended");
    const auto questions = look(600000);
    for (size_t index = 0; index < keys.size(); ++index) {
      EXPECT_EQ(questions->state(index), ChildQuestions::Answered) << index;
    }
  }
}

// A question that ends the child (a signature that crashes the reader)
// fails alone: the questions it took down with it are asked again, in
// halves, until it is alone, whether the rest answer or hold their child.
// A question of a kind the program does not know fails alone at once.
TEST_F(ChildQuestionsTest, AQuestionThatEndsItsChildFailsAloneAndTheRestAreAnswered) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  const struct {
    const char* name;
    size_t ending;
    int holding;  // -1: none
    const char* kind;
    ChildQuestions::EFailure failure;
  } cases[] = {{"first of eight", 0, -1, "end", ChildQuestions::AskerEnded},
               {"in the middle", 5, -1, "end", ChildQuestions::AskerEnded},
               {"last", 7, -1, "end", ChildQuestions::AskerEnded},
               {"beside one that holds", 3, 6, "end", ChildQuestions::AskerEnded},
               {"a kind it does not know", 2, -1, "no such kind", ChildQuestions::NoAnswer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeWholeFile(flag, "");
    {
      std::vector<AskedQuestion> asked;
      for (size_t index = 0; index < 8; ++index) {
        const std::string text = "answer " + std::to_string(index);
        if (index == c.ending) {
          asked.push_back({index + 1, {c.kind}});
        } else if (static_cast<int>(index) == c.holding) {
          asked.push_back({index + 1, {"hold-while", flag, text}});
        } else {
          asked.push_back({index + 1, {"answer", text}});
        }
      }
      const auto questions = ask(std::move(asked), 1000);
      ASSERT_TRUE(questions->collect(-1));
      for (size_t index = 0; index < 8; ++index) {
        SCOPED_TRACE(index);
        const ChildQuestions::EState expected = index == c.ending                          ? ChildQuestions::Failed
                                                : static_cast<int>(index) == c.holding ? ChildQuestions::Stalled
                                                                                       : ChildQuestions::Answered;
        EXPECT_EQ(questions->state(index), expected);
        EXPECT_EQ(questions->failure(index), index == c.ending ? c.failure : ChildQuestions::NoFailure);
        EXPECT_EQ(questions->answer(index),
                  expected == ChildQuestions::Answered ? "answer " + std::to_string(index) : "");
      }
    }
    unlink(flag.c_str());
    ASSERT_TRUE(waitUntil([&] { return waiting->reap() == 0; }));
  }
}

// The asking thread never waits on the child beyond the time it gives:
// while the child is held, a look that waits for nothing says the answers
// are not in, and they come once it is let go.
TEST_F(ChildQuestionsTest, ALookThatWaitsForNothingReturnsWhileTheChildIsHeld) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  const auto questions = ask({{1, {"hold-while", flag, "late"}}}, 600000);
  EXPECT_FALSE(questions->collect(0));
  EXPECT_FALSE(questions->collect(20));
  EXPECT_EQ(questions->state(0), ChildQuestions::Asking);
  unlink(flag.c_str());
  ASSERT_TRUE(questions->collect(-1));
  EXPECT_EQ(questions->state(0), ChildQuestions::Answered);
  EXPECT_EQ(questions->answer(0), "late");
}

// A look told to stop returns then, not once its time has run out: it
// asks whether to stop between waits of a few milliseconds while a
// question still holds its child, which stays Asking.
TEST_F(ChildQuestionsTest, ALookToldToStopReturnsThen) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  writeWholeFile(flag, "");
  const auto questions = ask({{1, {"hold-while", flag, "late"}}}, 60000);
  int asked = 0;
  EXPECT_FALSE(questions->collect(-1, [&] { return ++asked == 3; }));
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(questions->state(0), ChildQuestions::Asking);
  unlink(flag.c_str());
}

// The child keeps nothing of the program's open but its end of the socket
// and the null device for its output: not the display's connection, a lock
// file or a device of the parent's, which a child held by a disk would
// otherwise keep for as long as it waits, even one left open across exec;
// nor the descriptor it was started through, whose number the system
// would otherwise call it by (a holder of a device is named so).
TEST_F(ChildQuestionsTest, TheChildKeepsNothingOfTheParentsOpen) {
  TempFolder folder;
  const int held = open(folder.path("held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_NE(held, -1);
  const auto questions = ask({{1, {"descriptors"}}}, 600000);
  ASSERT_TRUE(questions->collect(-1));
  // 3: the one it counts its answered questions with.
  EXPECT_EQ(questions->answer(0), "0 1 2 3");
  // By its own name, not by the descriptor it was started through; asked
  // apart, since reading it opens a file beside the other question.
  const auto name = ask({{1, {"name"}}}, 600000);
  ASSERT_TRUE(name->collect(-1));
  EXPECT_EQ(name->answer(0), "qiv-test-ask");
  close(held);
}

// A look cut short (its holder ends it while a device still stalls) keeps
// a later look from asking only the devices that did not answer: one whose
// answer had come, though nobody had taken it in yet, is asked again at
// once. Which keys the asker given up on is kept with is read without
// reaping it.
TEST_F(ChildQuestionsTest, ALookCutShortKeepsWaitingOnlyOnTheDevicesThatDidNotAnswer) {
  TempFolder folder;
  const std::string flag = folder.path("stalled");
  const std::string holding = folder.path("holding");
  writeWholeFile(flag, "");
  {
    const auto cutShort =
        ask({{1, {"answer", "healthy"}},
             {2, {"hold-after-answers", Platform::Asking::numberWord(1), holding, flag}}},
            600000);
    // The healthy one has sent its answer; the other holds.
    ASSERT_TRUE(waitUntil([&] { return access(holding.c_str(), F_OK) == 0; }));
  }
  EXPECT_EQ(waiting->keys(), std::vector<uint64_t>{2});
  const auto next = ask({{1, {"answer", "healthy"}}}, 600000);
  ASSERT_TRUE(next->collect(-1));
  EXPECT_EQ(next->state(0), ChildQuestions::Answered);
  EXPECT_EQ(next->answer(0), "healthy");
  unlink(flag.c_str());
}

// A device that answers only after its look was cut short, while another
// one still holds the same asker, is asked again by the next look, which
// makes no asker for the one that still holds: each question keeps its
// key for as long as it is unanswered, not for as long as its asker lives.
// Whether the late one has answered is read from the waiting askers, which
// a hang only would keep from telling.
TEST_F(ChildQuestionsTest, ADeviceThatAnswersAfterItsLookWasCutShortIsAskedAgainBesideOneThatStillHolds) {
  TempFolder folder;
  const std::string forGood = folder.path("for good");
  const std::string late = folder.path("late");
  writeWholeFile(forGood, "");
  writeWholeFile(late, "");
  const auto questions = [&] {
    return std::vector<AskedQuestion>{{1, {"hold-while", forGood, "held"}}, {2, {"hold-while", late, "late"}}};
  };
  {
    const auto cutShort = ask(questions(), 600000);
    EXPECT_FALSE(cutShort->collect(0));
  }
  EXPECT_EQ(waiting->keys(), (std::vector<uint64_t>{1, 2}));
  unlink(late.c_str());
  ASSERT_TRUE(waitUntil([&] { return !waiting->stillWaitsFor(2); })) << "the late one's key is still kept";
  // The hang guard: the one that holds is never asked again while it does.
  const auto next = ask(questions(), 60000);
  ASSERT_TRUE(next->collect(-1));
  EXPECT_EQ(next->state(1), ChildQuestions::Answered);
  EXPECT_EQ(next->answer(1), "late");
  EXPECT_EQ(next->state(0), ChildQuestions::Stalled);
  EXPECT_EQ(next->stalledAsker(0), 0);
  EXPECT_EQ(next->childrenMade(), 1u);
  EXPECT_TRUE(waiting->stillWaitsFor(1));
  unlink(forGood.c_str());
}

// An asker that sends what is not an answer is ended, also where a look is
// cut short before it read any answer: nothing it sends after that is
// trusted, so a later frame of its own making cannot free a key.
TEST_F(ChildQuestionsTest, AnAskerThatSendsWhatIsNotAnAnswerIsEndedWhenItsLookIsCutShort) {
  TempFolder folder;
  const std::string flag = folder.path("holding");
  const std::string mark = folder.path("garbage sent");
  writeWholeFile(flag, "");
  {
    const auto cutShort =
        ask({{1, {"hold-while", flag, "late"}}, {2, {"send-garbage", mark, flag}}}, 600000);
    ASSERT_TRUE(waitUntil([&] { return access(mark.c_str(), F_OK) == 0; }));
  }
  const pid_t asker = static_cast<pid_t>(std::atol(readWholeFile(mark).c_str()));
  ASSERT_GT(asker, 0);
  const bool ended = waitUntil([&] { return isGone(asker); });
  // Let one left to run finish, whatever the outcome.
  unlink(flag.c_str());
  EXPECT_TRUE(ended) << "the asker that sent what is not an answer still runs";
}

// The look for what holds a device tells an asking program of this
// program's own, which holds what it asks while it waits for the answer,
// by its number, which stays its child's until it is reaped: never by its
// name, which any process may take. Once reaped, its number is nobody's
// asker's.
TEST_F(ChildQuestionsTest, TheLookForHoldersKnowsAnAskerOfItsOwnByItsNumberNotByItsName) {
  TempFolder folder;
  const std::string device = folder.path("device");
  const std::string flag = folder.path("holding");
  const std::string mark = folder.path("held");
  writeWholeFile(device, "d");
  writeWholeFile(flag, "");
  OpenHolder namedAsOne(device, "qiv-ask");
  ASSERT_TRUE(namedAsOne.isOpen());
  const auto asked = ask({{1, {"hold-open", device, mark, flag}}}, 600000);
  const bool held = waitUntil([&] { return access(mark.c_str(), F_OK) == 0; });
  const pid_t asker = held ? static_cast<pid_t>(std::atol(readWholeFile(mark).c_str())) : 0;
  std::vector<Platform::DeviceOpener> openers;
  const bool looked = held && Platform::LinuxRawDevices().findOpeners({device}, openers, nullptr);
  unlink(flag.c_str());
  ASSERT_TRUE(held) << "the asker did not open the device";
  ASSERT_GT(asker, 0);
  ASSERT_TRUE(looked);
  std::map<int32_t, bool> found;
  for (const Platform::DeviceOpener& opener : openers) found[opener.processID] = opener.ownAsker;
  EXPECT_EQ(found, (std::map<int32_t, bool>{{namedAsOne.process(), false}, {asker, true}}));
  EXPECT_FALSE(Platform::isOwnAsker(namedAsOne.process()));
  ASSERT_TRUE(asked->collect(-1));
  ASSERT_TRUE(waitUntil([&] { return waiting->reap() == 0; }));
  EXPECT_FALSE(Platform::isOwnAsker(asker)) << "a reaped asker's number is still taken for an asker's";
}

// The child ends with the program, however the program ends: killed while
// its child still asks a question that never ends (and that no disk holds
// in the kernel), it leaves no child asking behind.
TEST_F(ChildQuestionsTest, TheChildEndsWhenTheProgramIsKilled) {
  TempFolder folder;
  const std::string flag = folder.path("never");
  writeWholeFile(flag, "");
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  fflush(nullptr);
  const pid_t program = fork();
  if (program == 0) {
    close(told[0]);
    ChildQuestions questions(Platform::testAskingProgram(), {{1, {"hold-while", flag, "never"}}}, 600000,
                             std::make_shared<Platform::WaitingAskers>());
    std::string children;
    for (const pid_t child : childrenOfThisProcess()) children += std::to_string(child) + " ";
    if (write(told[1], children.data(), children.size()) != static_cast<ssize_t>(children.size())) _exit(1);
    close(told[1]);
    for (;;) pause();
  }
  ASSERT_NE(program, -1);
  close(told[1]);
  char buffer[256];
  const ssize_t got = read(told[0], buffer, sizeof(buffer));
  close(told[0]);
  ASSERT_GT(got, 0);
  const pid_t asker = static_cast<pid_t>(std::atol(std::string(buffer, static_cast<size_t>(got)).c_str()));
  ASSERT_GT(asker, 0);
  ASSERT_FALSE(isGone(asker));
  kill(program, SIGKILL);
  ASSERT_EQ(waitpid(program, nullptr, 0), program);
  const bool gone = waitUntil([&] { return isGone(asker); });
  // Whatever the outcome, no asker is left behind for the tests after it.
  kill(asker, SIGKILL);
  unlink(flag.c_str());
  EXPECT_TRUE(gone) << "the child " << asker << " still asks after its program was killed";
}

namespace {

// An install laid out in a folder of the test's own: bin/qiv, which stands
// in for the running program, and libexec/qiv/qiv-ask, a copy of the
// tests' asking program, each as an install makes them.
struct Install {
  explicit Install(const TempFolder& folder)
      : prefix(folder.path("prefix")), program(prefix + "/bin/qiv"), asker(prefix + "/libexec/qiv/qiv-ask") {
    std::filesystem::create_directories(prefix + "/bin");
    std::filesystem::create_directories(prefix + "/libexec/qiv");
    writeWholeFile(program, "");
    std::filesystem::copy_file(Platform::testAskingProgram()->getPath(), asker);
    for (const std::string& path : {prefix, prefix + "/bin", prefix + "/libexec", prefix + "/libexec/qiv"}) {
      chmod(path.c_str(), 0755);
    }
    chmod(asker.c_str(), 0755);
  }
  struct stat running() const {
    struct stat status;
    EXPECT_EQ(stat(program.c_str(), &status), 0);
    return status;
  }
  const std::string prefix, program, asker;
};

}  // namespace

// Root runs an asking program only from where the running program comes
// from, and only one nobody else may change: a program in <prefix>/bin
// runs <prefix>/libexec/qiv/qiv-ask and no other, never the build's when
// the install lacks its own; a program of the build runs the build's; any
// other runs none. Each refusal names the file or folder it is about.
TEST(AskingProgram, RootRunsOnlyTheAskerFromWhereTheProgramComesThatNobodyElseMayChange) {
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    std::function<void(const Install&, struct stat& running)> make;
    Platform::EAskerRefusal refusal;
    // Below the prefix; "" for the prefix itself.
    const char* about;
  } cases[] = {
      {"as installed", [](const Install&, struct stat&) {}, Platform::arNone, ""},
      {"an install without its asker",
       [](const Install& install, struct stat&) { unlink(install.asker.c_str()); }, Platform::arMissing,
       "/libexec/qiv/qiv-ask"},
      {"without the asker's folder",
       [](const Install& install, struct stat&) { std::filesystem::remove_all(install.prefix + "/libexec"); },
       Platform::arMissing, "/libexec"},
      {"the asker a link to the build's",
       [](const Install& install, struct stat&) {
         unlink(install.asker.c_str());
         ASSERT_EQ(symlink(Platform::testAskingProgram()->getPath().c_str(), install.asker.c_str()), 0);
       },
       Platform::arNotRegular, "/libexec/qiv/qiv-ask"},
      {"the prefix a link",
       [](const Install& install, struct stat&) {
         std::filesystem::rename(install.prefix, install.prefix + "-real");
         ASSERT_EQ(symlink((install.prefix + "-real").c_str(), install.prefix.c_str()), 0);
       },
       Platform::arNotRegular, ""},
      {"a folder on its way a link",
       [](const Install& install, struct stat&) {
         std::filesystem::rename(install.prefix + "/libexec", install.prefix + "/elsewhere");
         ASSERT_EQ(symlink("elsewhere", (install.prefix + "/libexec").c_str()), 0);
       },
       Platform::arNotRegular, "/libexec"},
      {"the asker a folder",
       [](const Install& install, struct stat&) {
         unlink(install.asker.c_str());
         mkdir(install.asker.c_str(), 0755);
       },
       Platform::arNotRegular, "/libexec/qiv/qiv-ask"},
      {"the asker writable by everyone",
       [](const Install& install, struct stat&) { chmod(install.asker.c_str(), 0757); }, Platform::arWritable,
       "/libexec/qiv/qiv-ask"},
      {"the asker writable by its group",
       [](const Install& install, struct stat&) { chmod(install.asker.c_str(), 0775); }, Platform::arWritable,
       "/libexec/qiv/qiv-ask"},
      {"its folder writable by everyone",
       [](const Install& install, struct stat&) { chmod((install.prefix + "/libexec/qiv").c_str(), 0777); },
       Platform::arWritable, "/libexec/qiv"},
      {"the prefix writable by everyone",
       [](const Install& install, struct stat&) { chmod(install.prefix.c_str(), 01777); }, Platform::arWritable,
       ""},
      {"the asker nobody may run",
       [](const Install& install, struct stat&) { chmod(install.asker.c_str(), 0644); },
       Platform::arNotExecutable, "/libexec/qiv/qiv-ask"},
      // Root may hand the asker to another user; an ordinary user can only
      // be another than the running program's owner.
      {"another user's",
       [root](const Install& install, struct stat& running) {
         if (root) {
           ASSERT_EQ(chown(install.asker.c_str(), 65534, 65534), 0);
         } else {
           running.st_uid = getuid() + 1;
         }
       },
       Platform::arOwner, root ? "/libexec/qiv/qiv-ask" : ""},
      {"bin/qiv another program than the one running",
       [](const Install& install, struct stat&) {
         // Kept, so that the new file cannot take its inode number.
         std::filesystem::rename(install.program, install.prefix + "/qiv.old");
         writeWholeFile(install.program, "");
       },
       Platform::arElsewhere, "/bin/qiv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const Install install(folder);
    struct stat running = install.running();
    ASSERT_NO_FATAL_FAILURE(c.make(install, running));
    const auto program = Platform::askingProgramFor(install.program, running);
    EXPECT_EQ(program->getPath(), install.asker);
    EXPECT_EQ(program->getRefusal(), c.refusal) << program->describeRefusal();
    EXPECT_EQ(program->mayRun(), c.refusal == Platform::arNone);
    EXPECT_EQ(program->getRefusedPath(), c.refusal == Platform::arNone ? "" : install.prefix + c.about);
    if (c.refusal != Platform::arNone) {
      EXPECT_NE(program->describeRefusal().find(install.prefix + c.about), std::string::npos)
          << program->describeRefusal();
    }
  }
  // A program neither in a bin folder nor in the build runs none.
  TempFolder folder;
  const Install install(folder);
  for (const char* elsewhere : {"/qiv", "/sbin/qiv", "/libexec/qiv/qiv"}) {
    SCOPED_TRACE(elsewhere);
    const auto program = Platform::askingProgramFor(install.prefix + elsewhere, install.running());
    EXPECT_FALSE(program->mayRun());
    EXPECT_EQ(program->getRefusal(), Platform::arElsewhere);
  }
  // This test program is the build's: it runs the build's own asker.
  const auto own = Platform::deviceAskingProgram();
  EXPECT_TRUE(own->mayRun()) << own->describeRefusal();
  EXPECT_EQ(own->getPath(), std::string(QIV_TEST_BUILD_ROOT) + "/platform/qiv-ask");
}

// Where no asker may run, the next look checks again: an install's asker
// put back runs without a restart. Once one passed its check, that one is
// kept and runs from its descriptor, whatever is put in its place.
TEST(AskingProgram, AnAskerThatMayNotRunIsCheckedAgainAndOneThatPassedIsKept) {
  TempFolder folder;
  const Install install(folder);
  const std::string putAside = folder.path("qiv-ask");
  ASSERT_EQ(rename(install.asker.c_str(), putAside.c_str()), 0);
  int checks = 0;
  Platform::AskingProgramKeeper keeper([&] {
    ++checks;
    return Platform::askingProgramFor(install.program, install.running());
  });
  EXPECT_EQ(keeper.get()->getRefusal(), Platform::arMissing);
  EXPECT_EQ(keeper.get()->getRefusal(), Platform::arMissing);
  ASSERT_EQ(rename(putAside.c_str(), install.asker.c_str()), 0);
  const auto found = keeper.get();
  EXPECT_TRUE(found->mayRun()) << found->describeRefusal();
  const int checked = checks;
  writeWholeFile(putAside, "#!/bin/sh\n");
  chmod(putAside.c_str(), 0755);
  ASSERT_EQ(rename(putAside.c_str(), install.asker.c_str()), 0);
  EXPECT_EQ(keeper.get(), found);
  EXPECT_EQ(checks, checked) << "one that passed its check was checked again";
}

// What runs is the file that was checked: a file put in its place after the
// check, by whoever could, never runs; the checked one answers.
TEST_F(ChildQuestionsTest, TheAskerThatRunsIsTheFileThatWasChecked) {
  TempFolder folder;
  const Install install(folder);
  const auto program = Platform::askingProgramFor(install.program, install.running());
  ASSERT_TRUE(program->mayRun()) << program->describeRefusal();
  const std::string mark = folder.path("planted-ran");
  const std::string planted = install.prefix + "/libexec/qiv/planted";
  writeWholeFile(planted, "#!/bin/sh\ntouch " + mark + "\n");
  chmod(planted.c_str(), 0755);
  ASSERT_EQ(rename(planted.c_str(), install.asker.c_str()), 0);
  ChildQuestions questions(program, {{1, {"answer", "checked"}}}, 600000, waiting);
  ASSERT_TRUE(questions.collect(-1));
  EXPECT_EQ(questions.state(0), ChildQuestions::Answered);
  EXPECT_EQ(questions.answer(0), "checked");
  EXPECT_NE(access(mark.c_str(), F_OK), 0) << "the file put in the checked one's place ran";
}

// Where no asker may run, nothing runs: every question fails at once as
// not asked, and no child is made.
TEST_F(ChildQuestionsTest, NothingRunsWhereNoAskerMay) {
  TempFolder folder;
  const Install install(folder);
  unlink(install.asker.c_str());
  const auto program = Platform::askingProgramFor(install.program, install.running());
  ASSERT_FALSE(program->mayRun());
  ChildQuestions questions(program, {{1, {"answer", "a"}}, {2, {"answer", "b"}}}, 600000, waiting);
  EXPECT_TRUE(questions.collect(0));
  EXPECT_EQ(questions.childrenMade(), 0u);
  for (size_t index = 0; index < 2; ++index) {
    EXPECT_EQ(questions.state(index), ChildQuestions::Failed);
    EXPECT_EQ(questions.failure(index), ChildQuestions::NotAsked);
  }
  EXPECT_TRUE(noChildLeft());
}
