/*
 * Runs query_steam_account against a fake Steam library installed in a temporary game folder, and
 * checks both the answer and the trail of calls the library recorded. A test describes the fake's
 * behaviour in a FakeSteamScript, installs it with reset_fake_steam, which also clears the
 * recorded calls, and can hide symbols through loader_. After the query it reads
 * fake_steam_calls() for the order of work and uses expect_nothing_left() to see that the lock,
 * library and variables are back. The last two tests need no library: they check the saving of
 * variables and the clean-up of persona names on their own.
 */
#include "steam_sign_in/steam_session.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "fakes/deadline.hpp"
#include "steam_fixture.hpp"

namespace noxar::steam_sign_in {
namespace {

using fakes::fake_steam_calls;
using fakes::FakeSteamScript;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The derived class only gives the suite its name here. A new fixture is built for each test, so a
// lock broken in one test cannot make the next one busy.
class SteamAccountQuery : public testing::SteamFixture {};

// SteamGameId gets a value first, so that this run covers restoring a variable that existed; the
// fixture's default covers one that was absent.
TEST_F(SteamAccountQuery, ReadsTheAccountAndTearsEverythingDown) {
  ::setenv("SteamGameId", "777", 1);
  auto account = query_steam_account(runtime(), game_dir());
  ASSERT_TRUE(account.ok()) << account.error();
  EXPECT_EQ(account->steam_id, "76561198000000001");
  EXPECT_EQ(account->persona_name, "Lydia");
  EXPECT_EQ(json::to_compact(json::to_value(*account)),
            R"({"steamId":"76561198000000001","personaName":"Lydia"})");

  // The full list is compared, so an added, dropped or moved call fails the test. The user handle
  // is fetched again before each interface lookup, and SteamAPI_Shutdown has to come before
  // "unload" because its code lives in the library being freed.
  EXPECT_THAT(fake_steam_calls(),
              ElementsAre("load", "SteamAPI_Init", "SteamAPI_GetHSteamUser",
                          "SteamInternal_FindOrCreateUserInterface SteamUser023",
                          "SteamAPI_ISteamUser_BLoggedOn SteamUser023",
                          "SteamAPI_ISteamUser_GetSteamID SteamUser023", "SteamAPI_GetHSteamUser",
                          "SteamInternal_FindOrCreateUserInterface SteamUtils010",
                          "SteamAPI_ISteamUtils_GetAppID SteamUtils010", "SteamAPI_GetHSteamUser",
                          "SteamInternal_FindOrCreateUserInterface SteamFriends017",
                          "SteamAPI_ISteamFriends_GetPersonaName SteamFriends017",
                          "SteamAPI_Shutdown", "unload"));
  const auto& state = *noxar_fake_steam_state();
  // These values were captured while SteamAPI_Init ran. They differ from the 12345 and 777 set
  // beforehand, which shows that both overrides were in place before the call.
  EXPECT_EQ(state.app_id_at_init, "489830");
  EXPECT_EQ(state.game_id_at_init, "489830");
  // The query has put 777 back. The test then removes it, because expect_nothing_left() requires
  // SteamGameId to be absent.
  EXPECT_EQ(testing::process_variable("SteamGameId"), "777");
  ::unsetenv("SteamGameId");
  expect_nothing_left();
}

TEST_F(SteamAccountQuery, LoadsTheLibraryByItsCanonicalPath) {
  // The link stands beside the game folder, not in it, and borrows its unique name. The query then
  // gets a path with a link, a "." and a trailing slash to resolve.
  const auto linked = temp_.path().parent_path() / (temp_.path().filename().string() + "-link");
  // Clears a link left by an interrupted run, since creating a symlink over an existing name
  // fails. The link itself is removed, not the folder it points to.
  std::filesystem::remove_all(linked);
  std::filesystem::create_directory_symlink(game_dir(), linked);
  auto account = query_steam_account(runtime(), linked / "." / "");
  // Removed before the assertions, so that a failed ASSERT, which returns at once, does not leave
  // the link behind.
  std::filesystem::remove(linked);
  ASSERT_TRUE(account.ok()) << account.error();
  EXPECT_EQ(noxar_fake_steam_state()->loaded_from,
            std::filesystem::canonical(library_file()).string());
}

// One way to make the query fail, with the error and the amount of tear-down it must lead to.
struct OpenFailure {
  std::string name;
  // Receives a script that is not installed yet, the loader and the library's path, so a case can
  // break the fake's answers, the symbol lookup or the file itself.
  std::function<void(FakeSteamScript&, testing::HidingLoader&, const std::filesystem::path&)>
      arrange;
  std::string error;
  bool loaded;    // the library was loaded (and must have been freed)
  bool shutdown;  // SteamAPI_Shutdown must have been called, before the library was freed
};

// Every failure of the open sequence, in order, each with its tear-down.
TEST_F(SteamAccountQuery, EveryOpenFailureUndoesExactlyWhatWasDone) {
  // The returned function captures the name by value, because it runs long after hide() has
  // returned.
  const auto hide = [](std::string name) {
    return [name](FakeSteamScript&, testing::HidingLoader& loader, const std::filesystem::path&) {
      loader.hidden.insert(name);
    };
  };
  const auto script = [](std::function<void(FakeSteamScript&)> change) {
    return [change](FakeSteamScript& s, testing::HidingLoader&, const std::filesystem::path&) {
      change(s);
    };
  };
  // The two flags follow how far the query got. Before loading there is nothing to undo; once
  // loaded, the library must be freed; after a successful SteamAPI_Init, Shutdown is due as well.
  // An Init that returns false therefore has true, false. The two Steam ID cases sit one digit
  // either side of the accepted 17.
  const std::vector<OpenFailure> cases{
      {"no library",
       [](FakeSteamScript&, testing::HidingLoader&, const std::filesystem::path& file) {
         std::filesystem::remove(file);
       },
       std::string(kLibraryMissing), false, false},
      {"library is a dangling link",
       [](FakeSteamScript&, testing::HidingLoader&, const std::filesystem::path& file) {
         // The real file has to go first, as a symlink cannot be created over it. The new link
         // exists but its target does not, and that must count as a missing library.
         std::filesystem::remove(file);
         std::filesystem::create_symlink(file.parent_path() / "gone.dll", file);
       },
       std::string(kLibraryMissing), false, false},
      {"not a library",
       [](FakeSteamScript&, testing::HidingLoader&, const std::filesystem::path& file) {
         // The path still names a regular file, so the query gets as far as the loader, which
         // refuses the content. Hence the different error from the two cases above.
         std::ofstream(file, std::ios::trunc) << "MZ not an ELF file";
       },
       std::string(kLibraryNotLoaded), false, false},
      {"no SteamAPI_Shutdown", hide("SteamAPI_Shutdown"), std::string(kFunctionMissing), true,
       false},
      {"no SteamAPI_Init", hide("SteamAPI_Init"), std::string(kFunctionMissing), true, false},
      {"Steam not running", script([](FakeSteamScript& s) { s.init_result = false; }),
       std::string(kSteamNotStarted), true, false},
      {"no SteamAPI_GetHSteamUser", hide("SteamAPI_GetHSteamUser"), std::string(kFunctionMissing),
       true, true},
      {"no SteamInternal_FindOrCreateUserInterface",
       hide("SteamInternal_FindOrCreateUserInterface"), std::string(kFunctionMissing), true, true},
      {"no SteamUser023",
       script([](FakeSteamScript& s) { s.offered_interfaces.erase("SteamUser023"); }),
       std::string(kUserInterfaceMissing), true, true},
      {"no BLoggedOn", hide("SteamAPI_ISteamUser_BLoggedOn"), std::string(kFunctionMissing), true,
       true},
      {"no GetSteamID", hide("SteamAPI_ISteamUser_GetSteamID"), std::string(kFunctionMissing), true,
       true},
      {"offline", script([](FakeSteamScript& s) { s.logged_on = false; }),
       std::string(kNotSignedIn), true, true},
      {"16-digit Steam ID", script([](FakeSteamScript& s) { s.steam_id = 7656119800000000ull; }),
       std::string(kInvalidAccountId), true, true},
      {"18-digit Steam ID", script([](FakeSteamScript& s) { s.steam_id = 765611980000000000ull; }),
       std::string(kInvalidAccountId), true, true},
      {"no SteamUtils010",
       script([](FakeSteamScript& s) { s.offered_interfaces.erase("SteamUtils010"); }),
       std::string(kUtilsMissing), true, true},
      {"no GetAppID", hide("SteamAPI_ISteamUtils_GetAppID"), std::string(kFunctionMissing), true,
       true},
      {"another application", script([](FakeSteamScript& s) { s.app_id = 72850; }),
       "[STEAM_APP_MISMATCH]", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left no file, a dangling link or plain text here. Removing a
    // missing path is not an error, and removing a link leaves its target alone.
    std::filesystem::remove(library_file());
    fakes::install_fake_steam_library(NOXAR_FAKE_STEAM_LIBRARY, game_dir());
    loader_.hidden.clear();
    FakeSteamScript s;
    // The case edits the local script first; the next line moves it into the fake, so later
    // changes to s would have no effect.
    c.arrange(s, loader_, library_file());
    fakes::reset_fake_steam(std::move(s));

    auto account = query_steam_account(runtime(), game_dir());
    ASSERT_FALSE(account.ok());
    EXPECT_EQ(account.error(), c.error);

    const auto calls = fake_steam_calls();
    // With no library loaded, not even an "unload" may be recorded.
    if (!c.loaded) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls.front(), "load");
      // Takes the last two calls when Shutdown is due, otherwise the last one. For load,
      // SteamAPI_Init, unload with shutdown false, the tail is just unload. The size check above
      // keeps the iterator inside the vector.
      std::vector<std::string> tail(calls.end() - (c.shutdown ? 2 : 1), calls.end());
      if (c.shutdown) {
        EXPECT_THAT(tail, ElementsAre("SteamAPI_Shutdown", "unload"));
      } else {
        EXPECT_THAT(tail, ElementsAre("unload"));
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SteamAPI_Shutdown"), 0);
      }
    }
    // Cases that stop before SteamAPI_Init have no captured values to compare. A failing Init is
    // included, as it must see the overrides too.
    if (std::find(calls.begin(), calls.end(), "SteamAPI_Init") != calls.end()) {
      EXPECT_EQ(noxar_fake_steam_state()->app_id_at_init, "489830");
      EXPECT_EQ(noxar_fake_steam_state()->game_id_at_init, "489830");
    }
    // Checked inside the loop, so that a leak is reported under the case that caused it and not
    // carried into the next.
    expect_nothing_left();
  }
}

// dlopen would wait on a pipe in the library's place for a writer that never comes.
TEST_F(SteamAccountQuery, ALibraryThatIsAPipeCountsAsMissing) {
  std::filesystem::remove(library_file());
  ASSERT_EQ(::mkfifo(library_file().c_str(), 0755), 0);
  {
    noxar_test::Watchdog watchdog("Steam library that is a pipe");
    auto account = query_steam_account(runtime(), game_dir());
    ASSERT_FALSE(account.ok());
    EXPECT_EQ(account.error(), kLibraryMissing);
  }
  EXPECT_TRUE(fake_steam_calls().empty());
  // The pipe must be gone before expect_nothing_left(), which calls dlopen on this same path.
  std::filesystem::remove(library_file());
  expect_nothing_left();
}

// Hides the second function and leaves the first available. If each were looked up just before its
// use, BLoggedOn would already be among the recorded calls.
TEST_F(SteamAccountQuery, BothIdentityFunctionsAreResolvedBeforeEitherIsCalled) {
  loader_.hidden.insert("SteamAPI_ISteamUser_GetSteamID");
  ASSERT_FALSE(query_steam_account(runtime(), game_dir()).ok());
  for (const auto& call : fake_steam_calls()) {
    EXPECT_EQ(call.find("BLoggedOn"), std::string::npos) << call;
  }
}

TEST_F(SteamAccountQuery, AnExceptionInsideTheSessionBreaksTheLockAndUndoesTheRest) {
  FakeSteamScript s;
  // A recorded call carries the interface name after the function name, so the match is on the
  // prefix. Throwing here hits the session when it is fully open and has the most to undo.
  s.on_call = [](const std::string& call) {
    if (call.rfind("SteamAPI_ISteamFriends_GetPersonaName", 0) == 0) {
      throw std::runtime_error("library failure");
    }
  };
  fakes::reset_fake_steam(std::move(s));
  EXPECT_THROW((void)query_steam_account(runtime(), game_dir()), std::runtime_error);
  const auto calls = fake_steam_calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "SteamAPI_Shutdown");
  EXPECT_EQ(calls.back(), "unload");
  // The lock has been released but is marked as poisoned, which tells later callers that a session
  // ended by an exception.
  expect_nothing_left(/*broken=*/true);

  // From now on every use answers "busy" without touching the library.
  fakes::reset_fake_steam();
  // The fake is healthy again, so only the poisoned lock can cause this refusal.
  auto again = query_steam_account(runtime(), game_dir());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Steam SDK is busy");
  EXPECT_TRUE(fake_steam_calls().empty());
  expect_nothing_left(/*broken=*/true);
}

// A persona name is optional: whatever goes wrong with it, the query still succeeds with the Steam
// ID. SteamFriends015 is the fallback both when 017 returns null and when 017 is not offered.
TEST_F(SteamAccountQuery, PersonaNameSources) {
  struct Case {
    std::string name;
    std::function<void(FakeSteamScript&)> change;
    bool hide_persona_function;
    std::optional<std::string> persona;
  };
  const std::vector<Case> cases{
      {"null on 017, name on 015",
       [](FakeSteamScript& s) {
         s.persona_017.reset();
         s.persona_015 = "  Serana  ";
       },
       false, "Serana"},
      {"017 not offered",
       [](FakeSteamScript& s) {
         s.offered_interfaces.erase("SteamFriends017");
         s.persona_015 = "Aela";
       },
       false, "Aela"},
      {"neither gives a name",
       [](FakeSteamScript& s) {
         s.persona_017.reset();
         s.persona_015.reset();
       },
       false, std::nullopt},
      {"nothing usable left", [](FakeSteamScript& s) { s.persona_017 = "\x01\xe2\x80\x8e \t"; },
       false, std::nullopt},
      {"no persona function", [](FakeSteamScript&) {}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSteamScript s;
    c.change(s);
    fakes::reset_fake_steam(std::move(s));
    // The loader outlives each round, so a function hidden by one case would stay hidden in the
    // next.
    loader_.hidden.clear();
    if (c.hide_persona_function) loader_.hidden.insert("SteamAPI_ISteamFriends_GetPersonaName");
    auto account = query_steam_account(runtime(), game_dir());
    ASSERT_TRUE(account.ok()) << account.error();
    EXPECT_EQ(account->persona_name, c.persona);
    // A missing name is written as an explicit null; the key is not left out.
    if (!c.persona) {
      EXPECT_EQ(json::to_compact(json::to_value(*account)),
                R"({"steamId":"76561198000000001","personaName":null})");
    }
    expect_nothing_left();
  }
}

// The second query starts only after the first has closed its session: their calls never mix.
TEST_F(SteamAccountQuery, TwoQueriesAtOnceRunOneAfterTheOther) {
  std::mutex mutex;
  std::condition_variable changed;
  bool first_inside = false;
  bool release = false;
  int inits = 0;
  FakeSteamScript s;
  // Holds the first query inside SteamAPI_Init, with its session open, until release is set. The
  // second Init makes inits 2 and returns at once, so only the first caller is ever parked.
  // Waiting gives up the mutex, which lets the main thread set release.
  s.on_call = [&](const std::string& call) {
    if (call != "SteamAPI_Init") return;
    std::unique_lock lock(mutex);
    if (++inits != 1) return;
    first_inside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  };
  fakes::reset_fake_steam(std::move(s));

  Result<SteamAccount> first = fail("not run");
  Result<SteamAccount> second = fail("not run");
  std::thread a([&] { first = query_steam_account(runtime(), game_dir()); });
  {
    std::unique_lock lock(mutex);
    // The second thread starts only after this, which settles who comes first.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return first_inside; }));
  }
  // Shows that the query holds the lock while it is inside Init.
  EXPECT_FALSE(lock_.try_lock().has_value());
  std::atomic<pid_t> second_tid{0};
  std::thread b([&] {
    second_tid = ::gettid();
    second = query_steam_account(runtime(), game_dir());
  });
  // Wait until the second caller sleeps (on the lock) before letting the first go on.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Proceeds after five seconds even if the sleep was never seen, so the loop cannot hang the
  // test.
  while (std::chrono::steady_clock::now() < give_up) {
    if (second_tid != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(second_tid.load()) + "/stat");
      std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // The thread's name stands in parentheses and may itself contain one, so the search is for
      // the last. In "4242 (name) S 1" it is at index 10 and the state letter at 12; S means
      // sleeping.
      const auto close = content.rfind(')');
      if (close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'S') {
        break;
      }
    }
    std::this_thread::yield();
  }
  {
    // Setting the flag under the mutex keeps the waiter from missing it between testing the
    // condition and going to sleep.
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  a.join();
  b.join();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();

  const auto calls = fake_steam_calls();
  const auto first_unload = std::find(calls.begin(), calls.end(), "unload");
  ASSERT_NE(first_unload, calls.end());
  // Splits the record at the first unload, which belongs to the second part. One load must precede
  // it and one follow, and the second part holds both unloads. Overlapping sessions would put two
  // loads in front.
  EXPECT_EQ(std::count(calls.begin(), first_unload, "load"), 1);
  EXPECT_EQ(std::count(first_unload, calls.end(), "load"), 1);
  EXPECT_EQ(std::count(first_unload, calls.end(), "unload"), 2);
  expect_nothing_left();
}

TEST(SteamEnvironment, SavedValuesComeBackExactlyAndAbsentOnesStayAbsent) {
  // The length 7 takes in the literal's terminating zero after six visible bytes. A value that is
  // not UTF-8 and contains a zero must come back byte for byte, which a real process variable
  // could not hold.
  FakeEnvironment environment{{"SteamAppId", std::string("\xff\xfe raw", 7)}};
  const auto saved = save_steam_environment(environment, {"SteamAppId", "SteamGameId"});
  environment.set("SteamAppId", "489830");
  environment.set("SteamGameId", "489830");
  restore_steam_environment(environment, saved);
  EXPECT_EQ(environment.get("SteamAppId"), std::string("\xff\xfe raw", 7));
  // Absent is not the same as empty: the variable has to be removed, not set to "".
  EXPECT_EQ(environment.get("SteamGameId"), std::nullopt);
}

// Refused characters are dropped, at most 32 characters are kept, and blanks are trimmed from the
// ends. A name with nothing left gives no value, not an empty string, while blanks inside a name
// stay.
TEST(PersonaName, Normalisation) {
  const std::string forty(40, 'a');
  const std::string thirty_one(31, 'b');
  struct Case {
    std::string name;
    std::optional<std::string> normalised;
  };
  const std::vector<Case> cases{
      {forty, std::string(32, 'a')},
      {"  Mjoll the Lioness \t", "Mjoll the Lioness"},
      {"\x01\x02\x7f", std::nullopt},
      {"\xe2\x80\x8e\xe2\x80\x8f\xef\xbb\xbf", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"Ulf\xffric", "Ulf\xef\xbf\xbdric"},
      {"Bal<g>ruuf", "Balgruuf"},
      {"\xe2\x80\x8b" + thirty_one, thirty_one},
      // Refused characters do not count towards the 32 kept.
      {"<<<<" + std::string(32, 'c') + "d", std::string(32, 'c')},
      // Trimming happens after the cut, so a blank at position 32 goes too.
      {std::string(31, 'e') + " f", std::string(31, 'e')},
      {"\xe2\x80\x83"
       "Em\xe2\x80\x83"
       "Space\xe2\x80\x83",
       "Em\xe2\x80\x83"
       "Space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_persona_name(c.name), c.normalised);
  }
}

}  // namespace
}  // namespace noxar::steam_sign_in
