// Every run stopped at every point: killed, or the power cut, between any two
// operations of the file system (and inside a copy, which Windows does not
// make at once). Then the next start, as a deployment tool or the user would
// start the Updater again, itself killed once at each of its own points and
// started once more. Whatever the stops, once a start's repair is over the
// installation must be exactly as it was or exactly as the update makes it:
// every name, attribute and byte on the disk, the CAD databases the user's,
// no journal and no backup left. Whole silent runs (start-up and worker)
// against the fake platform side; how it works: docs/architecture.md
// ("Every stop, simulated").
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <ostream>
#include <vector>

#include "PatchMaker.h"
#include "app/DetectionValue.h"
#include "app/StartupSequence.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/RunLog.h"
#include "core/RunPlatform.h"
#include "core/RunState.h"
#include "core/SystemFolders.h"
#include "install/Worker.h"
#include "undo/Journal.h"
#include "payload/ContainerBytes.h"
#include "payload/Crc32c.h"
#include "platform/fake/FakePlatform.h"

namespace {

using fake::FakeFileSystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kDir = "C:\\Programme\\Kalmtor\\";
const std::string kCadData = "C:\\ProgramData\\Vireplan4";
const std::string kUserDb = kCadData + "\\Database\\user.sqlite";
const std::string kMainDb = kCadData + "\\DB_main.sqlite";
const std::string kCadProgram = "C:\\Program Files\\Kelvara GmbH\\Vireplan4\\Vireplan.Exe";
const std::string kSetupName = "SetupVireplan4.exe";
const std::string kUserData = "the user's own data";
const std::string kMainData = "the user's main data";
// The installed release, which a delta update was made against.
constexpr std::uint64_t kBaseVersion = (18ull << 48) | (17ull << 32) | (2ull << 16) | 5;

enum class Kind { Full, Delta, Cad, Catalogue };
enum class Trouble { HeldFile, ReadOnlyFile, PassedOver, FailureUnderBin };
enum class Stop { Kill, PowerCutLosesData, PowerCutZeroFills };
constexpr Stop kStops[] = {Stop::Kill, Stop::PowerCutLosesData, Stop::PowerCutZeroFills};

const char* StopName(Stop stop) {
  switch (stop) {
    case Stop::Kill: return "killed";
    case Stop::PowerCutLosesData: return "power cut, unflushed data lost";
    case Stop::PowerCutZeroFills: return "power cut, unflushed data zero-filled";
  }
  return "?";
}

std::string Noise(std::size_t size, unsigned seed) {
  std::string data(size, '\0');
  std::uint32_t x = seed;
  for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return data;
}

// The release after the installed one: a few bytes changed, some added.
std::string Successor(const std::string& old) {
  std::string fresh = old;
  for (std::size_t i = 0; i < fresh.size(); i += 37) fresh[i] = static_cast<char>(fresh[i] ^ 0x5A);
  fresh.insert(fresh.size() / 2, "added in the new release");
  return fresh;
}

Bytes AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The installed product: a handful of small files, the folders the start-up
// would otherwise create, and the CAD product's databases.
const std::map<std::string, std::string> kInstalled = {
    {"bin\\Kalmtor.exe", Noise(300, 1)},     {"bin\\Ostrel.exe", "old ostrel"},
    {"bin\\Kernel.dll", "old kernel"},       {"Daten\\gross.dat", Noise(400, 2)},
    {"Vorlagen\\Brief.dot", "old brief"},    {"Hilfe\\a.html", "old help"},
    {"WBKatalog\\WBKDATEN.ZIP", "old catalogue"}};

// The file each trouble concerns; its row's payload carries it.
std::string TroubleFile(Trouble trouble) {
  switch (trouble) {
    case Trouble::HeldFile: return "Daten\\gross.dat";
    case Trouble::ReadOnlyFile: return "Vorlagen\\Brief.dot";
    case Trouble::PassedOver: return "Hilfe\\a.html";
    case Trouble::FailureUnderBin: return "bin\\Neu.dll";
  }
  return {};
}

// What the release writes to `name` (an installed file's successor).
std::string NewData(const std::string& name) {
  const auto old = kInstalled.find(name);
  return old != kInstalled.end() ? Successor(old->second) : "new " + name;
}

// The payload's names in container order: a file in a folder the update
// creates, the trouble's file, and what makes the kind (a catalogue or CAD
// payload has four entries at most).
std::vector<std::string> EntryNames(Kind kind, Trouble trouble) {
  switch (kind) {
    case Kind::Full:
    case Kind::Delta: return {"Daten\\Neu\\b.dat", "bin\\Kalmtor.exe", "bin\\Kernel.dll", TroubleFile(trouble)};
    case Kind::Catalogue: return {"Daten\\Neu\\b.dat", TroubleFile(trouble), "WBKatalog\\WBKDATEN.ZIP"};
    case Kind::Cad: return {"Daten\\Neu\\b.dat", TroubleFile(trouble), kSetupName};
  }
  return {};
}

// A delta update patches the main program and the large data file (and
// writes its new file from the large data file, BuildPayload).
bool Patched(Kind kind, const std::string& name) {
  return kind == Kind::Delta && (name == "bin\\Kalmtor.exe" || name == "Daten\\gross.dat");
}

// One row: an update of one kind with one trouble, and what stops it today
// from ending old or new (in behaviour words; empty: nothing).
struct Scenario {
  const char* name;
  Kind kind;
  Trouble trouble;
  const char* killed;
  const char* powerCutLosesData;
  const char* powerCutZeroFills;
};

// The folders down to the Updater's own administrators-only folder, made on
// the first run and kept for its log: whatever is left inside them is still
// in the picture.
bool IsStateFolderChain(std::string path) {
  std::transform(path.begin(), path.end(), path.begin(), ::toupper);
  return path == "C:\\WINDOWS\\" || path == "C:\\WINDOWS\\LOGS\\" || path == "C:\\WINDOWS\\LOGS\\QUENTAUPDATE\\";
}

// A picture of the whole disk, a line a file or folder (name, attributes,
// bytes). Left out: the dated database backups of a CAD update, which stay
// by design, and the CAD product's own program and its setup, which a start
// after a stop runs again (the databases themselves are in it).
std::vector<std::string> Picture(const FakeFileSystem& disk, bool exactNames = true) {
  static const std::string kCadFolder = kCadProgram.substr(0, kCadProgram.rfind('\\') + 1);
  std::vector<std::string> picture;
  for (std::string line : disk.Tree("C:")) {
    const std::string path = line.substr(0, line.find(" ["));
    const std::string last = path.substr(path.rfind('\\') + 1);
    if (path.rfind(kCadFolder, 0) == 0 || path == kDir + kSetupName) continue;
    if (IsStateFolderChain(path)) continue;
    const bool datedBackup = path.rfind(kCadData + "\\", 0) == 0 &&
                             ((last.rfind("User", 0) == 0 && last.size() > 4 && std::isdigit(last[4] & 0xFF)) ||
                              (last.rfind("DB_main", 0) == 0 && last.size() > 7 && std::isdigit(last[7] & 0xFF)));
    if (datedBackup) continue;
    if (!exactNames) std::transform(line.begin(), line.begin() + path.size(), line.begin(), ::toupper);
    picture.push_back(line);
  }
  std::sort(picture.begin(), picture.end());
  return picture;
}

// A line of a picture for a message: its bytes cut short, unprintable ones
// as dots.
std::string Shown(const std::string& line) {
  std::string shown = line.substr(0, 100);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '.';
  return shown;
}

// How `picture` differs from `expected`: the lines that are not as they
// should be, the first few.
std::string Differences(const std::vector<std::string>& picture, const std::vector<std::string>& expected,
                        int& count) {
  std::vector<std::string> extra, missing;
  std::set_difference(picture.begin(), picture.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::set_difference(expected.begin(), expected.end(), picture.begin(), picture.end(), std::back_inserter(missing));
  count = static_cast<int>(extra.size() + missing.size());
  std::string text;
  for (std::size_t i = 0; i < std::min<std::size_t>(extra.size(), 3); ++i) text += "\n      found:    " + Shown(extra[i]);
  for (std::size_t i = 0; i < std::min<std::size_t>(missing.size(), 3); ++i)
    text += "\n      expected: " + Shown(missing[i]);
  return text;
}

// Calls that change nothing on the disk: the moment after one shows the
// same disk as the moment before it.
bool ChangesNothing(const std::string& call) {
  for (const char* op : {"getattr ", "size ", "free ", "find ", "list ", "read ", "facts ", "attributes ", "sizelinks "})
    if (call.rfind(op, 0) == 0) return true;
  return false;
}

// A moment of a run: the operation it was about to make, and the disk
// (an index into the start's disks).
struct Point {
  std::string call;
  std::size_t disk;
};

struct Start {
  ExitCode code = ExitCode::kUpdated;
  bool workerBegan = false;
  FakeFileSystem judged;  // the disk where the start was judged (kept with something running beside)
  int besideHold = 0;     // the running Kalmtor's hold on its file
  FakeFileSystem end;
  std::vector<Point> points;  // every moment, the end included
  std::vector<FakeFileSystem> disks;
  std::string problem;  // where the worker began: empty when the disk was old or new
};

// What one way of stopping covered, and every point that did not end old
// or new.
struct Coverage {
  int runPoints = 0;
  int nextStartPoints = 0;
  std::vector<std::string> failures;
};

// What still runs when the next start comes: nothing, the program that held
// the file (it never let go), or Kalmtor started again from the
// installation, old or new, whichever lies there.
enum class Beside { Nothing, Holder, Kalmtor };

const char* BesideName(Beside beside) {
  switch (beside) {
    case Beside::Nothing: return "nothing running";
    case Beside::Holder: return "the holder still holding";
    case Beside::Kalmtor: return "Kalmtor running";
  }
  return "?";
}

// The next starts with something still running, after the stops of one way.
struct BesideCoverage {
  int starts = 0;
  std::vector<std::string> failures;
};

class Simulation {
 public:
  Simulation(Kind kind, Trouble trouble) : kind_(kind), trouble_(trouble) {
    BuildPayload();
    for (const auto& [name, data] : kInstalled) old_.AddFile(kDir + name, data);
    for (const char* folder : {"PROJEKTE", "Dokumente", "Fotoaufmass"}) old_.AddDirectory(kDir + folder);
    old_.AddFile(kUserDb, kUserData);
    old_.AddFile(kMainDb, kMainData);
    old_.AddFile(kCadProgram, "old vireplan");
    const std::string troubled = kDir + TroubleFile(trouble);
    switch (trouble) {
      case Trouble::HeldFile:
        // A reader that lets others read and write, not rename or delete:
        // the old file can only be copied aside, and is written in place.
        holder_ = old_.HoldOpen(troubled, platform::kGenericRead, platform::kFileShareRead | platform::kFileShareWrite);
        break;
      case Trouble::ReadOnlyFile:
        old_.AddFile(troubled, kInstalled.at(TroubleFile(trouble)), platform::kAttributeReadOnly | 0x20);  // and archive
        break;
      case Trouble::PassedOver:
      case Trouble::FailureUnderBin: old_.InjectFault(fake::FileOp::Open, troubled, platform::kErrorAccessDenied); break;
    }
    oldPicture_ = Picture(old_);
  }

  // The update's own run, unstopped: it must give the expected release,
  // which is then the "new" every stop may end in.
  ::testing::AssertionResult RunsThrough() {
    const Start run = RunFrom(old_, 0, false, true);
    const ExitCode expectedCode = trouble_ == Trouble::FailureUnderBin ? ExitCode::kIncomplete
                                  : trouble_ == Trouble::PassedOver    ? ExitCode::kEntriesSkipped
                                                                       : ExitCode::kUpdated;
    if (run.code != expectedCode)
      return ::testing::AssertionFailure() << "exit code " << static_cast<int>(run.code);
    int count = 0;
    const std::string differences = Differences(Picture(run.end, false), ExpectedRelease(), count);
    if (count > 0) return ::testing::AssertionFailure() << "not the expected release:" << differences;
    if (kind_ == Kind::Cad && trouble_ != Trouble::FailureUnderBin &&
        (run.end.Contents(kCadProgram) != "new vireplan" || run.end.Exists(kDir + kSetupName)))
      return ::testing::AssertionFailure() << "the CAD setup did not run, or stayed";
    newPicture_ = Picture(run.end);
    return ::testing::AssertionSuccess();
  }

  // Stops the update's run at every point in each way, runs the next start
  // from there, and from each of its own points once more after a kill.
  std::map<Stop, Coverage> Explore() {
    const Start& run = Run();
    std::map<Stop, Coverage> coverage;
    for (const Stop stop : kStops) {
      Coverage& covered = coverage[stop];
      covered.runPoints = static_cast<int>(run.points.size());
      std::vector<const Explored*> fromDisk(run.disks.size(), nullptr);
      for (std::size_t i = 0; i < run.points.size(); ++i) {
        const Point& point = run.points[i];
        const Explored*& explored = fromDisk[point.disk];
        if (explored == nullptr) explored = &AfterStop(After(stop, run.disks[point.disk]), 1);
        covered.nextStartPoints += explored->points;
        if (!explored->problem.empty())
          covered.failures.push_back("point " + std::to_string(i) + " at \"" + point.call + "\": " + explored->problem);
      }
    }
    return coverage;
  }

  // The next start from every point of the run, each way of stopping,
  // while something still runs beside it (silent, /WAIT=1): it waits, gives
  // up, puts back what nothing holds and keeps the journal for the rest.
  // The holder is still there only after a kill; Kalmtor is started again
  // after any stop.
  std::map<std::pair<Stop, Beside>, BesideCoverage> ExploreBeside() {
    const Start& run = Run();
    std::map<std::pair<Stop, Beside>, BesideCoverage> coverage;
    for (const Stop stop : kStops) {
      for (const Beside beside : {Beside::Holder, Beside::Kalmtor}) {
        if (beside == Beside::Holder && (holder_ == 0 || stop != Stop::Kill)) continue;
        BesideCoverage& covered = coverage[{stop, beside}];
        std::vector<bool> tried(run.disks.size(), false);
        for (std::size_t i = 0; i < run.points.size(); ++i) {
          const Point& point = run.points[i];
          if (tried[point.disk]) continue;
          tried[point.disk] = true;
          FakeFileSystem disk = After(stop, run.disks[point.disk]);
          if (beside == Beside::Holder) {
            disk = run.disks[point.disk];
            disk.DropOwnHandles();
          }
          ++covered.starts;
          const std::string problem = BesideStart(disk, beside);
          if (!problem.empty())
            covered.failures.push_back("point " + std::to_string(i) + " at \"" + point.call + "\": " + problem);
        }
      }
    }
    return coverage;
  }

  int Starts() const { return starts_; }

 private:
  void BuildPayload() {
    std::vector<TestEntry> entries;
    std::vector<TestDelta> slots;
    std::vector<std::string> baseNames;
    for (const std::string& name : EntryNames(kind_, trouble_)) {
      const std::string fresh = NewData(name);
      // A delta's new file is a patch of another installed file, which the
      // same update replaces after it.
      const bool otherBase = kind_ == Kind::Delta && name == "Daten\\Neu\\b.dat";
      if (!Patched(kind_, name) && !otherBase) {
        entries.push_back({name, AsBytes(fresh)});
        slots.push_back({});
        continue;
      }
      const std::string& old = kInstalled.at(otherBase ? "Daten\\gross.dat" : name);
      if (otherBase) baseNames.push_back("Daten\\gross.dat");
      entries.push_back({name, MakePatch(AsBytes(old), AsBytes(fresh))});
      slots.push_back({otherBase ? 2u : 1u, static_cast<std::uint32_t>(old.size()), Crc32c(old.data(), old.size()),
                       static_cast<std::uint32_t>(fresh.size()), Crc32c(fresh.data(), fresh.size())});
    }
    block_ = MakeContainer(entries);
    if (kind_ == Kind::Delta) PutDeltaRecord(block_, kBaseVersion, slots, baseNames);
  }

  // The release as this row's update makes it, names in capitals: every
  // entry written but the one passed over, the main program through its
  // staging file, the CAD setup run and removed again; after a failure
  // under bin, the installation as it was.
  std::vector<std::string> ExpectedRelease() const {
    FakeFileSystem release = old_;
    if (trouble_ != Trouble::FailureUnderBin) {
      for (const std::string& name : EntryNames(kind_, trouble_)) {
        if (trouble_ == Trouble::PassedOver && name == TroubleFile(trouble_)) continue;
        if (name == kSetupName) continue;
        release.AddFile(kDir + name, NewData(name));
      }
    }
    return Picture(release, false);
  }

  // The disk a stop leaves: a kill ends the Updater's handles, and the
  // program that held a file has ended by the next start; a power cut
  // keeps what reached the disk.
  FakeFileSystem After(Stop stop, const FakeFileSystem& disk) const {
    FakeFileSystem after = disk;
    switch (stop) {
      case Stop::Kill:
        after.DropOwnHandles();
        if (holder_ != 0) after.Release(holder_);
        break;
      case Stop::PowerCutLosesData: after.CutPower(FakeFileSystem::UnflushedData::Lost); break;
      case Stop::PowerCutZeroFills: after.CutPower(FakeFileSystem::UnflushedData::ZeroFilled); break;
    }
    return after;
  }

  struct Explored {
    int points = 0;
    std::string problem;  // empty: every start ended old or new
  };

  // The next start from `disk` (a minute later than the run it follows,
  // `generation`), and from each of its own points a start after a kill
  // there; what went wrong first. A start is checked where its update
  // begins (its worker; where it ends, when it has none): from there on it
  // is the update's run over the previous version, stopped in Explore, or
  // over the new one, so it is not run again here. A disk seen before is
  // not started from again.
  const Explored& AfterStop(const FakeFileSystem& disk, int generation) {
    const std::string key = Key(disk);
    if (const auto seen = afterStop_.find(key); seen != afterStop_.end()) return seen->second;
    const Start next = RunFrom(disk, generation, true, false);
    Explored explored{static_cast<int>(next.points.size()), next.problem};
    if (!explored.problem.empty()) explored.problem = "the next start: " + explored.problem;
    std::vector<bool> tried(next.disks.size(), false);
    for (std::size_t j = 0; explored.problem.empty() && j < next.points.size(); ++j) {
      const Point& point = next.points[j];
      if (tried[point.disk]) continue;
      tried[point.disk] = true;
      for (const Stop stop : kStops) {
        const std::string problem = Once(After(stop, next.disks[point.disk]), generation + 1);
        if (problem.empty()) continue;
        explored.problem = std::string("the next start stopped (") + StopName(stop) + ") at its point " +
                           std::to_string(j) + " at \"" + point.call + "\", then started again: " + problem;
        break;
      }
    }
    return afterStop_[key] = explored;
  }

  // The next start from `disk` with `beside` running, then once more when
  // nothing runs any more. Until the first gives way to its update, only
  // what is held may differ from old or new (the held files, and the
  // journal with its backups kept for them), and it ends with 4 (Kalmtor
  // still ran) or 8 (the undo could not finish); the second must end old or
  // new.
  std::string BesideStart(const FakeFileSystem& disk, Beside beside) {
    const std::string key = std::string(BesideName(beside)) + '\n' + Key(disk);
    if (const auto seen = beside_.find(key); seen != beside_.end()) return seen->second;
    Start next = RunFrom(disk, 1, false, false, beside);
    std::vector<std::string> held;
    if (beside == Beside::Holder) held.push_back(kDir + TroubleFile(trouble_));
    if (next.besideHold != 0) held.push_back(kDir + "bin\\Kalmtor.exe");
    std::string problem = HeldProblem(next.judged, held);
    const ExitCode expected = beside == Beside::Kalmtor ? ExitCode::kProgramsRunning : ExitCode::kUndoIncomplete;
    if (problem.empty() && !next.workerBegan && JournalKept(next.judged) && next.code != expected)
      problem = "ended with " + std::to_string(static_cast<int>(next.code)) + ", not " +
                std::to_string(static_cast<int>(expected));
    if (!problem.empty()) return beside_[key] = "the next start with " + std::string(BesideName(beside)) + ": " + problem;
    FakeFileSystem free = next.end;
    free.Release(holder_);
    free.Release(next.besideHold);
    problem = Once(free, 2);
    if (!problem.empty()) problem = "the start after it, with nothing running: " + problem;
    return beside_[key] = problem;
  }

  // Whether `end` is old or new but for the `held` files and the journal
  // with its backups, which stay for them; empty when it is.
  std::string HeldProblem(const FakeFileSystem& end, const std::vector<std::string>& held) const {
    const std::string problem = Problem(end);
    if (problem.empty()) return {};
    const auto without = [&](const std::vector<std::string>& picture) {
      static const std::string kBackups = Upper(kDir + kBackupFolderName);
      static const std::string kJournals = "C:\\WINDOWS\\LOGS\\QUENTAUPDATE\\";
      std::vector<std::string> rest;
      for (const std::string& line : picture) {
        const std::string path = Upper(line.substr(0, line.find(" [")));
        if (path.rfind(kJournals, 0) == 0) continue;
        if (path.rfind(kBackups, 0) == 0) continue;
        if (std::any_of(held.begin(), held.end(), [&](const std::string& name) { return Upper(name) == path; }))
          continue;
        rest.push_back(line);
      }
      return rest;
    };
    if (!JournalKept(end)) return "the journal is gone: " + problem;
    const std::vector<std::string> rest = without(Picture(end));
    if (rest == without(oldPicture_) || rest == without(newPicture_)) return {};
    return "more than the held files differ: " + problem;
  }

  static bool JournalKept(const FakeFileSystem& disk) {
    for (const std::string& line : disk.Tree("C:")) {
      const std::string path = Upper(line.substr(0, line.find(" [")));
      if (path.rfind("C:\\WINDOWS\\LOGS\\QUENTAUPDATE\\", 0) == 0 && path.find(".JOURNAL") != std::string::npos)
        return true;
    }
    return false;
  }

  static std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
  }

  // One start from `disk`, checked as AfterStop checks it; empty when it
  // leaves old or new.
  std::string Once(const FakeFileSystem& disk, int generation) {
    const std::string key = Key(disk);
    if (const auto seen = once_.find(key); seen != once_.end()) return seen->second;
    return once_[key] = RunFrom(disk, generation, false, false).problem;
  }

  std::string Problem(const FakeFileSystem& end) const {
    const std::vector<std::string> picture = Picture(end);
    if (picture == oldPicture_ || picture == newPicture_) return {};
    std::string problem;
    if (end.Contents(kUserDb) != kUserData || end.Contents(kMainDb) != kMainData)
      problem = "the CAD databases are not the user's; ";
    int fromOld = 0, fromNew = 0;
    const std::string toOld = Differences(picture, oldPicture_, fromOld);
    const std::string toNew = Differences(picture, newPicture_, fromNew);
    return problem + (fromOld <= fromNew ? "neither old nor new, closest to old:" + toOld
                                         : "neither old nor new, closest to new:" + toNew);
  }

  // A copy of `disk` that tells nobody of its calls.
  static FakeFileSystem Quiet(const FakeFileSystem& disk) {
    FakeFileSystem copy = disk;
    copy.OnCall({});
    return copy;
  }

  static std::string Key(const FakeFileSystem& disk) {
    std::string key;
    for (const std::string& line : disk.Tree("C:")) key += line + '\n';
    return key;
  }

  // One silent start of the Updater on a copy of `disk`: the start-up, then
  // with `runWorker` the worker. `generation` sets the clock: each start
  // after a stop runs a minute later, so its dated database backups have
  // names of their own. The start's problem is taken where the worker
  // begins, or at the end when there is none.
  Start RunFrom(const FakeFileSystem& disk, int generation, bool takePoints, bool runWorker,
               Beside beside = Beside::Nothing) {
    ++starts_;
    ResetStartupGlobals();
    fake::FakePlatform fake;
    fake.registry.SetString(kAppPathsKey, "Path", kDir + "bin");
    fake.registry.SetString(kCurrentVersionKey, kProgramFiles64Value, "C:\\Program Files");
    fake.system.SetCommonAppDataFolder("C:\\ProgramData");
    fake.system.SetLocalTime({2024, 5, 5, 3, 14, static_cast<std::uint16_t>(5 + generation), 9, 0});
    fake.security.elevation = 1;
    fake.versions.SetOwnVersion(fake::MakeVersion(18, 17, 3, 0));
    fake.versions.SetFileVersion(kDir + "bin\\Kalmtor.exe", fake::MakeVersion(18, 17, 2, 5));
    // The CAD setup installs the program and starts its databases afresh.
    fake.launcher.OnStart([&fake](const fake::FakeLauncher::Started& started) {
      // Started from the Updater's own copy, whatever folder holds it.
      const std::string& program = started.program;
      if (program.size() < kSetupName.size() + 1 ||
          program.compare(program.size() - kSetupName.size() - 1, std::string::npos, "\\" + kSetupName) != 0)
        return;
      fake.files.AddFile(kCadProgram, "new vireplan");
      fake.files.AddFile(kUserDb, "fresh user database");
      fake.files.AddFile(kMainDb, "fresh main database");
    });
    fake.files = disk;
    Start start;
    // Started again from the installation, it holds its file as Windows
    // holds a running program's: no write, no delete.
    if (beside == Beside::Kalmtor) {
      fake.processes.AddProcess({8, "Kalmtor.exe", true, true, -1, kDir + "bin\\Kalmtor.exe"});
      start.besideHold = fake.files.HoldOpen(kDir + "bin\\Kalmtor.exe", platform::kGenericRead, platform::kFileShareRead);
    }
    std::string previous;
    if (takePoints) {
      fake.files.OnCall([&](const std::string& call) {
        if (start.disks.empty() || !ChangesNothing(previous)) {
          start.disks.push_back(fake.files);
          start.disks.back().OnCall({});
        }
        start.points.push_back({call, start.disks.size() - 1});
        previous = call;
      });
    }

    OpenedPayload payload;
    payload.packed = true;
    std::string reason;
    EXPECT_TRUE(PayloadContainer::Open(block_.data(), block_.size(), payload.container, reason)) << reason;
    RunOptions options;
    options.silent = true;
    options.waitSeconds = 1;
    RunState run;
    UpdateDialogState dlg;
    RunLog log(fake.files, fake.system, "");
    RunPlatform seam(fake.platform, log, options, run);
    bool& workerBegan = start.workerBegan;
    RunStartupSequence(
        dlg, seam.platform, payload, run, log,
        [&] {
          workerBegan = true;
          start.problem = Problem(fake.files);
          if (beside != Beside::Nothing) start.judged = Quiet(fake.files);
          if (runWorker) RunWorker(dlg, options, run, seam.platform, payload, log);
          return true;
        },
        nullptr, nullptr, &options);
    start.code = FinalExitCode(run, seam.platform, log, PlanUpdate(payload.container).kind);
    fake.files.OnCall({});
    if (!workerBegan) start.problem = Problem(fake.files);
    if (!workerBegan && beside != Beside::Nothing) start.judged = Quiet(fake.files);
    start.end = fake.files;
    if (takePoints) {
      start.disks.push_back(start.end);
      start.points.push_back({"(the end)", start.disks.size() - 1});
    }
    ResetStartupGlobals();
    return start;
  }

  Kind kind_;
  Trouble trouble_;
  Bytes block_;
  FakeFileSystem old_;
  int holder_ = 0;  // the other program's hold on the held file
  int starts_ = 0;
  std::vector<std::string> oldPicture_;
  std::vector<std::string> newPicture_;
  std::map<std::string, Explored> afterStop_;  // disk after a stop -> the next starts from it
  std::map<std::string, std::string> once_;    // disk -> the problem a start from it ends in
  std::map<std::string, std::string> beside_;  // what runs beside, disk -> the problem
  std::optional<Start> run_;                   // the update's run, every point taken

  const Start& Run() {
    if (!run_) run_ = RunFrom(old_, 0, true, true);
    return *run_;
  }
};

class EveryStopTest : public ::testing::TestWithParam<Scenario> {};

// Tests that every stop of the run, and of the next start, ends in the
// previous installation or the new one, for each way of stopping. Prints
// how many points each covered. A way marked with a fault of today's code
// must still fail, and the row is then skipped with the failing points.
TEST_P(EveryStopTest, EndsOldOrNew) {
  const Scenario& scenario = GetParam();
  Simulation simulation(scenario.kind, scenario.trouble);
  ASSERT_TRUE(simulation.RunsThrough());
  std::string skipped;
  for (const auto& [stop, coverage] : simulation.Explore()) {
    std::printf("[ every stop ] %s, %s: %d points in the run, %d in the next starts, %zu not old or new\n",
                scenario.name, StopName(stop), coverage.runPoints, coverage.nextStartPoints, coverage.failures.size());
    const char* knownFault = stop == Stop::Kill                ? scenario.killed
                             : stop == Stop::PowerCutLosesData ? scenario.powerCutLosesData
                                                               : scenario.powerCutZeroFills;
    // A known fault shows its first point, anything else its first three.
    std::string failures;
    for (std::size_t i = 0; i < coverage.failures.size() && i < (knownFault ? 1u : 3u); ++i)
      failures += "\n  " + coverage.failures[i];
    if (knownFault == nullptr) {
      EXPECT_TRUE(coverage.failures.empty())
          << StopName(stop) << ": " << coverage.failures.size() << " points end neither old nor new:" << failures;
    } else if (coverage.failures.empty()) {
      ADD_FAILURE() << StopName(stop) << ": every point ends old or new now; remove the mark \"" << knownFault
                    << "\" from this row";
    } else {
      skipped += std::string("\n") + StopName(stop) + ": " + knownFault + failures;
    }
  }
  for (const auto& [way, coverage] : simulation.ExploreBeside()) {
    std::printf("[ every stop ] %s, %s, %s: %d next starts, %zu not old or new once nothing runs\n", scenario.name,
                StopName(way.first), BesideName(way.second), coverage.starts, coverage.failures.size());
    std::string failures;
    for (std::size_t i = 0; i < coverage.failures.size() && i < 3; ++i) failures += "\n  " + coverage.failures[i];
    EXPECT_TRUE(coverage.failures.empty()) << StopName(way.first) << ", " << BesideName(way.second) << ": "
                                           << coverage.failures.size() << " points end wrong:" << failures;
  }
  std::printf("[ every stop ] %s: %d starts run\n", scenario.name, simulation.Starts());
  if (!skipped.empty()) GTEST_SKIP() << "known faults:" << skipped;
}

// Every row ends old or new at every point; a fault found later is marked
// in its row in words, until its fix.
const Scenario kScenarios[] = {
    {"full update, held file", Kind::Full, Trouble::HeldFile, nullptr, nullptr, nullptr},
    {"full update, read-only file", Kind::Full, Trouble::ReadOnlyFile, nullptr, nullptr, nullptr},
    {"full update, file passed over", Kind::Full, Trouble::PassedOver, nullptr, nullptr, nullptr},
    {"full update, failure under bin", Kind::Full, Trouble::FailureUnderBin, nullptr, nullptr, nullptr},
    {"delta update, held file", Kind::Delta, Trouble::HeldFile, nullptr, nullptr, nullptr},
    {"delta update, read-only file", Kind::Delta, Trouble::ReadOnlyFile, nullptr, nullptr, nullptr},
    {"delta update, file passed over", Kind::Delta, Trouble::PassedOver, nullptr, nullptr, nullptr},
    {"delta update, failure under bin", Kind::Delta, Trouble::FailureUnderBin, nullptr, nullptr, nullptr},
    {"CAD update, held file", Kind::Cad, Trouble::HeldFile, nullptr, nullptr, nullptr},
    {"CAD update, read-only file", Kind::Cad, Trouble::ReadOnlyFile, nullptr, nullptr, nullptr},
    {"CAD update, file passed over", Kind::Cad, Trouble::PassedOver, nullptr, nullptr, nullptr},
    {"CAD update, failure under bin", Kind::Cad, Trouble::FailureUnderBin, nullptr, nullptr, nullptr},
    {"catalogue update, held file", Kind::Catalogue, Trouble::HeldFile, nullptr, nullptr, nullptr},
    {"catalogue update, read-only file", Kind::Catalogue, Trouble::ReadOnlyFile, nullptr, nullptr, nullptr},
    {"catalogue update, file passed over", Kind::Catalogue, Trouble::PassedOver, nullptr, nullptr, nullptr},
    {"catalogue update, failure under bin", Kind::Catalogue, Trouble::FailureUnderBin, nullptr, nullptr, nullptr},
};

// The row's name for the test's name and for a failure message.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

std::string RowName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param.name; *c; ++c) {
    if (std::isalnum(*c & 0xFF)) {
      name += upper ? static_cast<char>(std::toupper(*c & 0xFF)) : *c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Runs, EveryStopTest, ::testing::ValuesIn(kScenarios), RowName);

}  // namespace
