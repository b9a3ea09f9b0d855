// Other threads wake the message loop (a sound buffer's notify thread, the
// end-signal watcher, a timer) while the loop opens and frees windows: on a
// real X server no wake-up may reach a window that is going or gone, which
// would end the program with an X error. Modal dialogs and popup menus come
// and go in a loop that waits between them, while two threads wake it as
// fast as they can.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/host/Host.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Menus.h"

// Last: the X headers define macros such as None and Bool.
#include "platform/vcl/tests/ScreenFormTest.h"

namespace {

constexpr int kWakeStressRounds = 150;
constexpr int kWakeStressWaits = 3;  // waits of a millisecond while a window is open

class WakeStressScreen : public TXScreenTest {
protected:
  void SetUp() override {
    TXScreenTest::SetUp();
    if (HasFatalFailure()) return;
    FUnits.emplace(std::initializer_list<const TUnit*>{&FormsUnit, &MenusUnit});
  }
  void TearDown() override {
    StopWakers();
    FUnits.reset();
  }

  void StartWakers(int count) {
    for (int i = 0; i < count; ++i) {
      FWakers.emplace_back([this] {
        while (!FStop.load()) {
          Host().Wake();
          FWakes.fetch_add(1);
          std::this_thread::yield();  // the loop gets its turn on a machine of two cores
        }
      });
    }
  }
  void StopWakers() {
    FStop = true;
    for (std::thread& waker : FWakers) waker.join();
    FWakers.clear();
  }

  // Lets the loop take what came and wait a little, as an idle loop does.
  static void Idle() {
    for (int i = 0; i < kWakeStressWaits; ++i) {
      Application->ProcessMessages();
      Host().WaitEvent(1);
    }
  }

  std::atomic<bool> FStop = false;
  std::atomic<long> FWakes = 0;
  std::vector<std::thread> FWakers;

private:
  std::optional<TUnitScope> FUnits;
};

TEST_F(WakeStressScreen, DialogsAndMenusComeAndGoWhileOtherThreadsWakeTheLoop) {
  TForm* form = New<TForm>(Application, CreateNew);
  form->SetBounds(40, 40, 200, 120);
  form->SetCaption("Wake stress");
  TPopupMenu* menu = New<TPopupMenu>(form);
  for (const char* caption : {"&Open", "&Close"}) {
    TMenuItem* item = New<TMenuItem>(menu);
    item->SetCaption(caption);
    menu->Items()->Add(item);
  }
  form->Show();
  Idle();
  StartWakers(2);
  int dialogs = 0;
  for (int round = 0; round < kWakeStressRounds; ++round) {
    menu->Popup(60 + round % 50, 60);
    ASSERT_NE(OpenMenuWindow(), nullptr);
    Idle();
    CloseMenus();
    Idle();

    TForm* dialog = New<TForm>(Application, CreateNew);
    dialog->SetBounds(80 + round % 40, 80, 120, 60);
    int turns = 0;
    std::function<void(TCustomForm&)> wait = [&](TCustomForm& shown) {
      if (++turns == kWakeStressWaits) {
        shown.SetModalResult(mrOk);
        return;
      }
      Host().WaitEvent(1);
      QueueModalAction(wait);
    };
    QueueModalAction(wait);
    if (dialog->ShowModal() == mrOk) ++dialogs;
    ClearModalActions();
    Free(dialog);
  }
  StopWakers();
  Free(form);
  Application->ProcessMessages();
  EXPECT_EQ(dialogs, kWakeStressRounds);
  EXPECT_GT(FWakes.load(), 1000) << "the threads hardly woke the loop";
}

}  // namespace
