#pragma once
// What the display control's tests share: a form on the headless screen
// with a display control on it, and listeners and event handlers that log
// what the control tells them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/QKDraw.h"
#include "display/tests/DisplayTest.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/vcl/Forms.h"
#include "platform/win32/WindowSurface.h"

// A listener that logs "<name>:<notice>" and then runs its action, if any.
class TDrawListener : public TObject {
  QK_CLASS(TDrawListener, TObject)
public:
  TDrawListener(std::string name, std::vector<std::string>& log) : FName(std::move(name)), FLog(log) {}
  TQKDrawNotifyEvent Event() { return Method<&TDrawListener::Notify>(this); }
  std::function<void(TCustomQKDraw*, TQKDrawNotifyType)> Action;

protected:
  ~TDrawListener() override = default;

private:
  void Notify(TCustomQKDraw* sender, TQKDrawNotifyType type) {
    FLog.push_back(FName + ":" + std::string(EnumInfo<TQKDrawNotifyType>().NameOf(type)));
    if (Action) Action(sender, type);
  }
  std::string FName;
  std::vector<std::string>& FLog;
};

// Handlers of the six events that log their names; Action runs after the log.
class TDrawEvents : public TObject {
  QK_CLASS(TDrawEvents, TObject)
public:
  explicit TDrawEvents(std::vector<std::string>& log) : FLog(log) {}
  void Attach(TCustomQKDraw* draw) {
    draw->OnFinalize = Method<&TDrawEvents::Finalize>(this);
    draw->OnFinalizeSurface = Method<&TDrawEvents::FinalizeSurface>(this);
    draw->OnInitialize = Method<&TDrawEvents::Initialize>(this);
    draw->OnInitializeSurface = Method<&TDrawEvents::InitializeSurface>(this);
    draw->OnInitializing = Method<&TDrawEvents::Initializing>(this);
    draw->OnRestoreSurface = Method<&TDrawEvents::RestoreSurface>(this);
  }
  std::function<void(const std::string&)> Action;

protected:
  ~TDrawEvents() override = default;

private:
  void Log(const char* name) {
    FLog.push_back(name);
    if (Action) Action(name);
  }
  void Finalize(TObject*) { Log("OnFinalize"); }
  void FinalizeSurface(TObject*) { Log("OnFinalizeSurface"); }
  void Initialize(TObject*) { Log("OnInitialize"); }
  void InitializeSurface(TObject*) { Log("OnInitializeSurface"); }
  void Initializing(TObject*) { Log("OnInitializing"); }
  void RestoreSurface(TObject*) { Log("OnRestoreSurface"); }
  std::vector<std::string>& FLog;
};

// A shown, active form at screen (100, 50) with a display control of
// 320 x 240 in its corner, which is not initialised yet.
class QKDrawFixture : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (HasFatalFailure()) return;
    FForms.emplace(std::initializer_list<const TUnit*>{&FormsUnit});
    Form = New<TForm>(Application, CreateNew);
    Form->SetBounds(100, 50, 320, 240);
    Draw = New<TQKDraw>(Form);
    Draw->SetBounds(0, 0, 320, 240);
    Draw->SetAutoInitialize(false);
    Draw->SetParent(Form);
    Events = NewOwned<TDrawEvents>(Log);
    Events->Attach(Draw);
    Form->Show();
    Application->ProcessMessages();
  }
  void TearDown() override {
    for (auto& listener : Listeners) {
      if (listener) listener->Action = nullptr;  // tests' actions refer to what they had
    }
    if (Events) Events->Action = nullptr;
    FForms.reset();  // frees the forms, and with them the controls
    Listeners.clear();
    Events.reset();
    DisplayTest::TearDown();
  }

  TDrawListener* Listen(std::string name) {
    Listeners.push_back(NewOwned<TDrawListener>(std::move(name), Log));
    Draw->RegisterNotifyEvent(Listeners.back()->Event());
    return Listeners.back().get();
  }
  // The log since the last look.
  std::vector<std::string> TakeLog() { return std::exchange(Log, {}); }

  // What the form's window shows at a point of the control's client area.
  std::uint32_t Shown(int x, int y) {
    TWindowPicture picture;
    if (!GetWindowPicture(Form->Handle(), picture)) return 0xDEADBEEF;
    const TPoint p = Form->ScreenToClient(Draw->ClientToScreen(Point(x, y)));
    return picture.Pixels[p.Y * picture.Width + p.X] & 0xFFFFFF;
  }
  // The picture of a full-screen form as the host shows it.
  const THeadlessHost::TWindowState* HostState() { return HeadlessHost().Window(GetHostWindow(Form->Handle())); }

  std::optional<TUnitScope> FForms;
  TForm* Form = nullptr;
  TQKDraw* Draw = nullptr;
  std::vector<std::string> Log;
  TOwned<TDrawEvents> Events;
  std::vector<TOwned<TDrawListener>> Listeners;
};
