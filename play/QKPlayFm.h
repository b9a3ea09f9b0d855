#pragma once
// The connection wizard (unit QKPlayFm): the modal dialog that Open of the
// network play component shows when no lobby launched the program. Four
// pages: the service provider, a new or an existing game, then the names of
// a new session and its player, or a listed session (with its players) and
// the player's name. The wizard makes the DirectPlay object for the chosen
// provider, creates or joins the session on it, and hands the object and
// the names back to the component.
//
// Its layout and texts are its form file, QKPlayFm.txt, which the library
// holds. Starting the unit plugs the wizard into the component
// (QKPlayWizardHook); a program that uses Open without a lobby starts it.

#include <string>

#include "foundation/DIBControls.h"
#include "platform/directx/com/ComPtr.h"
#include "platform/directx/dplay/DPlay.h"
#include "platform/rtl/Units.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "play/QKPlay.h"

class TVantrelQKPlayForm : public TForm {
  QK_CLASS(TVantrelQKPlayForm, TForm)
  QK_PUBLISHED
public:
  using TForm::TForm;

  // The controls of the form file.
  TPanel* Panel1 = nullptr;
  TQKPaintBox* QKPaintBox1 = nullptr;
  TBevel* Bevel1 = nullptr;
  TNotebook* Notebook = nullptr;
  TLabel* Label1 = nullptr;
  TListBox* ProviderList = nullptr;
  TLabel* Label2 = nullptr;
  TRadioButton* NewGame = nullptr;
  TRadioButton* JoinGame = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label5 = nullptr;
  TEdit* NewGameSessionName = nullptr;
  TEdit* NewGamePlayerName = nullptr;
  TLabel* Label6 = nullptr;
  TLabel* Label7 = nullptr;
  TListBox* JoinGameSessionList = nullptr;
  TListBox* JoinGamePlayerList = nullptr;
  TEdit* JoinGamePlayerName = nullptr;
  TButton* BackButton = nullptr;
  TButton* NextButton = nullptr;
  TButton* CancelButton = nullptr;
  TTimer* JoinGameGetPlayerListTimer = nullptr;

  // The handlers the form file names.
  void FormShow(TObject* sender);
  void FormDestroy(TObject* sender);
  void NotebookPageChanged(TObject* sender);
  void NextButtonClick(TObject* sender);
  void BackButtonClick(TObject* sender);
  void CancelButtonClick(TObject* sender);
  void ProviderListClick(TObject* sender);
  void NewGameClick(TObject* sender);
  void JoinGameSessionListClick(TObject* sender);
  void JoinGameGetPlayerListTimerTimer(TObject* sender);
  void EditKeyDown(TObject* sender, WORD& key, TShiftState shift);
  void NewGameSessionNameKeyDown(TObject* sender, WORD& key, TShiftState shift);
  void NewGamePlayerNameKeyDown(TObject* sender, WORD& key, TShiftState shift);
  void JoinGameSessionListKeyDown(TObject* sender, WORD& key, TShiftState shift);
  void JoinGamePlayerNameKeyDown(TObject* sender, WORD& key, TShiftState shift);

  // The GUID of the provider chosen on the first page.
  TGUID ProviderGUID{};
  // The wizard's DirectPlay object: nil until the first page is left, and
  // again after Back from the last pages or a failed opening.
  TComPtr<IDirectPlay4A> DirectPlay;
  // The component that shows the wizard; its GUID and MaxPlayers are read.
  TCustomQKPlay* Play = nullptr;
  // What the wizard hands back once a session is open (Tag 1).
  std::string PlayerName;
  std::string ProviderName;
  std::string SessionName;

protected:
  ~TVantrelQKPlayForm() override = default;

private:
  // A DirectPlay object for the chosen provider; EQKPlayError when none
  // can be made.
  TComPtr<IDirectPlay4A> CreateDirectPlay();
  void MakeDirectPlay() { DirectPlay = CreateDirectPlay(); }
  void ListSessions();
  void OpenNewSession();
  void JoinSession();
  // Empties the session list and frees its GUID copies.
  void ClearSessionList();
  // The instance GUID of the selected session; nil when none is selected.
  const TGUID* SelectedSession();
  std::string SelectedSessionName();
  // Next, when its button is enabled; the key is consumed either way.
  void EnterAsNext(WORD& key);

  static BOOL EnumSessionsCallback(LPCDPSESSIONDESC2 session, DWORD* timeOut, DWORD flags, void* context);
  static BOOL EnumPlayersCallback(DPID id, DWORD playerType, LPCDPNAME name, DWORD flags, void* context);
};

// The wizard's unit: sets QKPlayWizardHook while it is started, and starts
// the units whose classes the form file names.
extern const TUnit QKPlayFmUnit;
