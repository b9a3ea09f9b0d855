/*
 * Runs the connection wizard: a modal form that picks a service provider, then creates or joins a
 * session through DirectPlay. ShowWizard, hooked in when the unit starts, sets Play before showing
 * the form, because the pages read the providers, the application identifier and the player limit
 * from it. NextButtonClick does the current page's work and turns the page, while
 * NotebookPageChanged decides which buttons are usable. The steps share one DirectPlay object,
 * which may be nil between them and is then made again. Success leaves the session open on it and
 * sets the form's tag to 1.
 */
#include "play/QKPlayFm.h"

#include <string_view>

#include "foundation/DIB.h"
#include "foundation/QKConsts.h"
#include "platform/win32/WinUser.h"

namespace {
// The notebook's pages are told apart by these texts, so they have to equal the page names in the
// form.
constexpr std::string_view kSelectProvider = "SelectProvider";
constexpr std::string_view kSessionType = "SessionType";
constexpr std::string_view kSessionNew = "SessionNew";
constexpr std::string_view kSessionJoin = "SessionJoin";
}  // namespace

// The tables and the record are static constants, so the returned reference stays valid after the
// call.
const TPublished& TVantrelQKPlayForm::Published() noexcept {
  using F = TVantrelQKPlayForm;
  static constexpr TMethodInfo methods[] = {
      PublishedMethod<&F::FormShow>("FormShow"),
      PublishedMethod<&F::FormDestroy>("FormDestroy"),
      PublishedMethod<&F::NotebookPageChanged>("NotebookPageChanged"),
      PublishedMethod<&F::NextButtonClick>("NextButtonClick"),
      PublishedMethod<&F::BackButtonClick>("BackButtonClick"),
      PublishedMethod<&F::CancelButtonClick>("CancelButtonClick"),
      PublishedMethod<&F::ProviderListClick>("ProviderListClick"),
      PublishedMethod<&F::NewGameClick>("NewGameClick"),
      PublishedMethod<&F::JoinGameSessionListClick>("JoinGameSessionListClick"),
      PublishedMethod<&F::JoinGameGetPlayerListTimerTimer>("JoinGameGetPlayerListTimerTimer"),
      PublishedMethod<&F::EditKeyDown>("EditKeyDown"),
      PublishedMethod<&F::NewGameSessionNameKeyDown>("NewGameSessionNameKeyDown"),
      PublishedMethod<&F::NewGamePlayerNameKeyDown>("NewGamePlayerNameKeyDown"),
      PublishedMethod<&F::JoinGameSessionListKeyDown>("JoinGameSessionListKeyDown"),
      PublishedMethod<&F::JoinGamePlayerNameKeyDown>("JoinGamePlayerNameKeyDown"),
  };
  static constexpr TFieldInfo fields[] = {
      PublishedField<&F::Panel1>("Panel1"),
      PublishedField<&F::QKPaintBox1>("QKPaintBox1"),
      PublishedField<&F::Bevel1>("Bevel1"),
      PublishedField<&F::Notebook>("Notebook"),
      PublishedField<&F::Label1>("Label1"),
      PublishedField<&F::ProviderList>("ProviderList"),
      PublishedField<&F::Label2>("Label2"),
      PublishedField<&F::NewGame>("NewGame"),
      PublishedField<&F::JoinGame>("JoinGame"),
      PublishedField<&F::Label3>("Label3"),
      PublishedField<&F::Label4>("Label4"),
      PublishedField<&F::Label5>("Label5"),
      PublishedField<&F::NewGameSessionName>("NewGameSessionName"),
      PublishedField<&F::NewGamePlayerName>("NewGamePlayerName"),
      PublishedField<&F::Label6>("Label6"),
      PublishedField<&F::Label7>("Label7"),
      PublishedField<&F::JoinGameSessionList>("JoinGameSessionList"),
      PublishedField<&F::JoinGamePlayerList>("JoinGamePlayerList"),
      PublishedField<&F::JoinGamePlayerName>("JoinGamePlayerName"),
      PublishedField<&F::BackButton>("BackButton"),
      PublishedField<&F::NextButton>("NextButton"),
      PublishedField<&F::CancelButton>("CancelButton"),
      PublishedField<&F::JoinGameGetPlayerListTimer>("JoinGameGetPlayerListTimer"),
  };
  static constexpr TPublished published{{}, methods, fields};
  return published;
}

// The pages

void TVantrelQKPlayForm::FormShow(TObject*) {
  // The provider entries borrow the GUID blocks of the component's own list. They are never freed
  // here, unlike those of the session list.
  TStrings* providers = Play->Providers();
  ProviderList->Items()->Clear();
  for (std::int32_t i = 0; i < providers->Count(); ++i) {
    ProviderList->Items()->AddObject(providers->Strings(i), providers->Objects(i));
  }
  NotebookPageChanged(this);
}

// The session blocks belong to this form, so they have to be freed before the list goes away.
void TVantrelQKPlayForm::FormDestroy(TObject*) { ClearSessionList(); }

void TVantrelQKPlayForm::NotebookPageChanged(TObject*) {
  // The edits' OnChange may come while the form file is still being read.
  if (!Notebook || !BackButton || !NextButton) return;
  // Works out the button states afresh from the page and its inputs. On the join page with a
  // session selected but no player name, Back is enabled, Next is disabled and already carries the
  // completing caption.
  const std::string page = Notebook->ActivePage();
  bool back = true;
  bool next = false;
  bool last = false;
  if (page == kSelectProvider) {
    back = false;
    next = ProviderList->ItemIndex() >= 0;
  } else if (page == kSessionType) {
    next = NewGame->Checked() || JoinGame->Checked();
  } else if (page == kSessionNew) {
    next = !NewGameSessionName->Text().empty() && !NewGamePlayerName->Text().empty();
    last = true;
  } else if (page == kSessionJoin) {
    next = SelectedSession() && !JoinGamePlayerName->Text().empty();
    last = true;
  }
  BackButton->SetEnabled(back);
  NextButton->SetEnabled(next);
  NextButton->SetCaption(last ? QKPlayFormComplete : QKPlayFormNext);
}

void TVantrelQKPlayForm::NextButtonClick(TObject*) {
  const std::string page = Notebook->ActivePage();
  if (page == kSelectProvider) {
    const std::int32_t index = ProviderList->ItemIndex();
    // With nothing selected the index is -1, which must not reach Objects.
    if (index < 0) return;
    // The GUID is copied before the connection is made, because CreateDirectPlay reads it from
    // ProviderGUID.
    ProviderGUID = static_cast<TQKPlayGUIDBlock*>(ProviderList->Items()->Objects(index))->Value;
    MakeDirectPlay();
    // Reached only when MakeDirectPlay did not raise; a failure leaves the wizard on the provider
    // page.
    Notebook->SetActivePage(kSessionType);
  } else if (page == kSessionType) {
    // Back from a session page has let the object go, so it may have to be made again for the same
    // provider.
    if (!DirectPlay) MakeDirectPlay();
    if (NewGame->Checked()) {
      Notebook->SetActivePage(kSessionNew);
    } else {
      // ListSessions turns the page itself, and only when the listing succeeded.
      ListSessions();
    }
  } else if (page == kSessionNew) {
    OpenNewSession();
  } else if (page == kSessionJoin) {
    JoinSession();
  } else {
    Notebook->SetPageIndex(Notebook->PageIndex() + 1);
  }
}

void TVantrelQKPlayForm::BackButtonClick(TObject*) {
  // A tick still pending would otherwise join a session to list its players after the user has
  // left the page.
  JoinGameGetPlayerListTimer->SetEnabled(false);
  const std::string page = Notebook->ActivePage();
  if (page == kSessionNew || page == kSessionJoin) {
    // Dropping the object gives the next attempt a fresh connection; Next on the session type page
    // makes it.
    DirectPlay = nullptr;
    Notebook->SetActivePage(kSessionType);
  } else if (Notebook->PageIndex() > 0) {
    // Back to the providers keeps the DirectPlay object until Next.
    Notebook->SetPageIndex(Notebook->PageIndex() - 1);
  }
}

// Closes without setting the tag, so ShowWizard reports false.
void TVantrelQKPlayForm::CancelButtonClick(TObject*) { Close(); }

void TVantrelQKPlayForm::ProviderListClick(TObject*) { NotebookPageChanged(this); }

void TVantrelQKPlayForm::NewGameClick(TObject*) { NotebookPageChanged(this); }

// DirectPlay

TComPtr<IDirectPlay4A> TVantrelQKPlayForm::CreateDirectPlay() {
  // DirectPlay is created with its base interface and then asked for IDirectPlay4A. The second
  // test runs only if the first call succeeded, so a failed creation is never queried. The base
  // reference is released on return, and the result keeps its own.
  TComPtr<IDirectPlay> directPlay1;
  TComPtr<IDirectPlay4A> directPlay;
  if (QKDirectPlayCreate(ProviderGUID, directPlay1, nullptr) != DP_OK ||
      directPlay1.Query(IID_IDirectPlay4A, directPlay) != S_OK) {
    throw EQKPlayError(SCannotInitialized, {SDirectPlay});
  }
  return directPlay;
}

void TVantrelQKPlayForm::ListSessions() {
  // The old entries go first, since the callback only appends. After a cancel or a failure the
  // list therefore holds no entries from an earlier listing.
  ClearSessionList();
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  QKPlayStringToGUID(Play->GUID(), desc.guidApplication);
  // A time-out of 0 takes the provider's default. The callback fills the list during this call, so
  // it is complete before the page is turned.
  const HRESULT result = DirectPlay->EnumSessions(&desc, 0, EnumSessionsCallback, this, DPENUMSESSIONS_AVAILABLE);
  // Cancelling the provider's dialog is not an error: the wizard stays on the session type page.
  if (result == DPERR_USERCANCEL) return;
  if (result != DP_OK) throw EQKPlayError(SQKPlaySessionListCannotBeAcquired);
  Notebook->SetActivePage(kSessionJoin);
}

BOOL TVantrelQKPlayForm::EnumSessionsCallback(LPCDPSESSIONDESC2 session, DWORD*, DWORD flags, void* context) {
  // The time-out call comes without a session description, so this test must stay ahead of the
  // first use of `session`. FALSE ends the enumeration instead of waiting for another round.
  if (flags & DPESC_TIMEDOUT) return FALSE;
  auto* form = static_cast<TVantrelQKPlayForm*>(context);
  const char* name = session->lpszSessionNameA ? session->lpszSessionNameA : "";
  // The description is valid only during the callback, so the GUID is copied into a block. The
  // list entry then carries it, and ClearSessionList frees it; until AddObject succeeds, the block
  // is freed here.
  TQKPlayGUIDBlock* instance = New<TQKPlayGUIDBlock>(session->guidInstance);
  try {
    form->JoinGameSessionList->Items()->AddObject(name, instance);
  } catch (...) {
    Free(instance);
    throw;
  }
  return TRUE;
}

void TVantrelQKPlayForm::OpenNewSession() {
  if (!DirectPlay) MakeDirectPlay();
  const std::string typed = NewGameSessionName->Text();
  // A writable copy that has to outlive Open, since the description only points to it. Of a name
  // of 1030 characters the first 1024 are used, while the error below shows the text as typed.
  std::string name = QKPlayCutName(typed);
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  // Another peer takes over as host when the host leaves, and DirectPlay watches for players whose
  // connection has dropped.
  desc.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
  desc.lpszSessionNameA = name.data();
  QKPlayStringToGUID(Play->GUID(), desc.guidApplication);
  // DirectPlay takes 0 as no limit on the players.
  desc.dwMaxPlayers = DWORD(Play->MaxPlayers());
  const HRESULT result = DirectPlay->Open(&desc, DPOPEN_CREATE);
  // After a cancel the page and the connection stay, so Next can simply be pressed again.
  if (result == DPERR_USERCANCEL) return;
  if (result != DP_OK) {
    // A failed connection is not reused: the next attempt finds nil and makes a new one.
    DirectPlay = nullptr;
    throw EQKPlayError(SQKPlaySessionCannotOpened, {typed});
  }
  PlayerName = NewGamePlayerName->Text();
  ProviderName = ProviderList->Items()->Strings(ProviderList->ItemIndex());
  SessionName = name;  // what the session was made with
  // Marks success for ShowWizard. It comes after the names are stored, and before Close ends the
  // modal loop.
  SetTag(1);
  Close();
}

void TVantrelQKPlayForm::JoinSession() {
  const TGUID* session = SelectedSession();
  if (!session) return;
  if (!DirectPlay) MakeDirectPlay();
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  // The instance GUID identifies the session, so two sessions of the same name can still be told
  // apart.
  desc.guidInstance = *session;
  QKPlayStringToGUID(Play->GUID(), desc.guidApplication);
  const HRESULT result = DirectPlay->Open(&desc, DPOPEN_JOIN);
  if (result == DPERR_USERCANCEL) return;
  if (result != DP_OK) {
    DirectPlay = nullptr;
    throw EQKPlayError(SQKPlaySessionCannotOpened, {SelectedSessionName()});
  }
  PlayerName = JoinGamePlayerName->Text();
  ProviderName = ProviderList->Items()->Strings(ProviderList->ItemIndex());
  SessionName = SelectedSessionName();
  SetTag(1);
  Close();
}

// The session list and its players

void TVantrelQKPlayForm::ClearSessionList() {
  // FormDestroy calls this too, and then the control may not be there.
  if (!JoinGameSessionList) return;
  TStrings* items = JoinGameSessionList->Items();
  for (std::int32_t i = 0; i < items->Count(); ++i) {
    TObject* instance = items->Objects(i);
    // The entry is cleared before its block is freed, so the list never holds a pointer to a freed
    // object.
    items->SetObjects(i, nullptr);
    Free(instance);
  }
  items->Clear();
}

// The pointer leads into the block held by the list entry: it is valid until ClearSessionList
// runs, and nil without a selection.
const TGUID* TVantrelQKPlayForm::SelectedSession() {
  const std::int32_t index = JoinGameSessionList->ItemIndex();
  if (index < 0) return nullptr;
  return &static_cast<TQKPlayGUIDBlock*>(JoinGameSessionList->Items()->Objects(index))->Value;
}

std::string TVantrelQKPlayForm::SelectedSessionName() {
  const std::int32_t index = JoinGameSessionList->ItemIndex();
  return index < 0 ? std::string() : JoinGameSessionList->Items()->Strings(index);
}

void TVantrelQKPlayForm::JoinGameSessionListClick(TObject*) {
  NotebookPageChanged(this);
  JoinGamePlayerList->Items()->Clear();
  if (!SelectedSession()) return;
  // The players are listed once the clicks have stopped for a moment.
  JoinGameGetPlayerListTimer->SetEnabled(false);
  // Switching off and on restarts the interval, so several quick clicks lead to one listing, for
  // the session selected last.
  JoinGameGetPlayerListTimer->SetEnabled(true);
}

void TVantrelQKPlayForm::JoinGameGetPlayerListTimerTimer(TObject*) {
  JoinGameGetPlayerListTimer->SetEnabled(false);
  JoinGamePlayerList->Items()->Clear();
  const TGUID* session = SelectedSession();
  if (!session) return;
  // Failures here are silent: the list stays empty.
  TComPtr<IDirectPlay4A> directPlay = DirectPlay;
  // The object is nil after a failed join. A temporary one then serves this listing alone, and the
  // form's DirectPlay stays nil.
  if (!directPlay) {
    try {
      directPlay = CreateDirectPlay();
    } catch (const EQKPlayError&) {
      return;
    }
  }
  DPSESSIONDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.guidInstance = *session;
  QKPlayStringToGUID(Play->GUID(), desc.guidApplication);
  // The players are read from inside the session, so it is joined for a moment. No player is
  // created, so the others see nobody arrive.
  if (directPlay->Open(&desc, DPOPEN_JOIN) != DP_OK) return;
  directPlay->EnumPlayers(nullptr, EnumPlayersCallback, this, DPENUMPLAYERS_REMOTE);
  // The later Next joins afresh.
  directPlay->Close();
}

BOOL TVantrelQKPlayForm::EnumPlayersCallback(DPID, DWORD, LPCDPNAME name, DWORD, void* context) {
  auto* form = static_cast<TVantrelQKPlayForm*>(context);
  // Players without a short name are left out of the list; the enumeration goes on after them.
  if (name && name->lpszShortNameA && *name->lpszShortNameA) {
    form->JoinGamePlayerList->Items()->Add(name->lpszShortNameA);
  }
  return TRUE;
}

// Enter

void TVantrelQKPlayForm::EnterAsNext(WORD& key) {
  // The key is consumed before the click, so it stays consumed even when the step raises an error.
  key = 0;
  NextButtonClick(NextButton);
}

void TVantrelQKPlayForm::EditKeyDown(TObject*, WORD& key, TShiftState) {
  if (key == VK_RETURN && NextButton->Enabled()) EnterAsNext(key);
}

void TVantrelQKPlayForm::NewGameSessionNameKeyDown(TObject*, WORD& key, TShiftState) {
  // Enter finishes the page when both names are given. With a session name but no player name,
  // Next is disabled and the focus moves to the empty edit instead. An empty session name leaves
  // the key to the control.
  if (key != VK_RETURN || NewGameSessionName->Text().empty()) return;
  if (NextButton->Enabled()) {
    EnterAsNext(key);
  } else if (NewGamePlayerName->Text().empty()) {
    key = 0;
    NewGamePlayerName->SetFocus();
  }
}

void TVantrelQKPlayForm::NewGamePlayerNameKeyDown(TObject*, WORD& key, TShiftState) {
  // The mirror image of the session name's handler: the focus goes back to the session name when
  // that is the one still missing.
  if (key != VK_RETURN || NewGamePlayerName->Text().empty()) return;
  if (NextButton->Enabled()) {
    EnterAsNext(key);
  } else if (NewGameSessionName->Text().empty()) {
    key = 0;
    NewGameSessionName->SetFocus();
  }
}

void TVantrelQKPlayForm::JoinGameSessionListKeyDown(TObject*, WORD& key, TShiftState) {
  // Enter on a selected session joins it, or leads to the player name while that is empty.
  if (key != VK_RETURN || !SelectedSession()) return;
  if (NextButton->Enabled()) {
    EnterAsNext(key);
  } else if (JoinGamePlayerName->Text().empty()) {
    key = 0;
    JoinGamePlayerName->SetFocus();
  }
}

void TVantrelQKPlayForm::JoinGamePlayerNameKeyDown(TObject*, WORD& key, TShiftState) {
  // Without a selected session, Enter leads back to the session list.
  if (key != VK_RETURN || JoinGamePlayerName->Text().empty()) return;
  if (NextButton->Enabled()) {
    EnterAsNext(key);
  } else if (!SelectedSession()) {
    key = 0;
    JoinGameSessionList->SetFocus();
  }
}

// The unit

namespace {

// Shows the wizard for the component; the component takes over its
// DirectPlay object whatever the outcome.
bool ShowWizard(TCustomQKPlay* play, TQKPlayWizardResult& result) {
  // The form is freed on leaving this function, so whatever the caller needs has to be copied into
  // `result` first.
  TOwned<TVantrelQKPlayForm> form(New<TVantrelQKPlayForm>(Application));
  form->Play = play;
  try {
    form->ShowModal();
  } catch (...) {
    // The component gets the connection even when the dialog raises, so that it can let it go
    // itself.
    result.DirectPlay = form->DirectPlay;
    throw;
  }
  result.DirectPlay = form->DirectPlay;
  // The names are stored only by a successful create or join; after a cancel they are still as the
  // form was made.
  result.PlayerName = form->PlayerName;
  result.ProviderName = form->ProviderName;
  result.SessionName = form->SessionName;
  return form->Tag() == 1;
}

void Initialization() { QKPlayWizardHook = ShowWizard; }
// Without the hook OpenByWizard reports false, so nothing calls into this unit after its end.
void Finalization() { QKPlayWizardHook = nullptr; }

constexpr const TUnit* kUses[] = {&QKPlayUnit, &DIBUnit, &FormsUnit, &StdCtrlsUnit, &ExtCtrlsUnit};
}  // namespace

// Initialised at compile time, so other units can refer to it whatever the order of static
// initialisation.
constinit const TUnit QKPlayFmUnit{.Name = "QKPlayFm",
                                   .Initialization = Initialization,
                                   .Finalization = Finalization,
                                   .Uses = kUses};
