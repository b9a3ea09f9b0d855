// A program whose network play component opens through the connection
// wizard, for the test that drives two of them on a real screen:
//
//   play_wizard_peer <name>
//
// Shows a small main form captioned "peer <name>" in the screen's top left
// corner, then Open, which shows the wizard. It prints a line for what
// happens and ends when its input ends:
//
//   opened session=<session> player=<player> host=<0|1> players=<a,b,...>
//   cancelled          add <name>          delete <name>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "design/VantrelPack.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Threads.h"
#include "play/QKPlay.h"

namespace {

constexpr const char* kApplication = "{2F0C5B7E-8A41-4D93-B6E2-5C19D7A3F042}";

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

class TPeer : public TObject {
  QK_CLASS(TPeer, TObject)
public:
  void AddPlayer(TObject*, TQKPlayPlayer* player) {
    if (player->IsRemote()) Say("add " + player->Name());
  }
  void DeletePlayer(TObject*, TQKPlayPlayer* player) { Say("delete " + player->Name()); }

protected:
  ~TPeer() override = default;
};

std::string PlayerNames(TQKPlay* play) {
  std::string names;
  for (std::int32_t i = 0; i < play->Players()->Count(); ++i) {
    names += (i ? "," : "") + play->Players()->Players(i)->Name();
  }
  return names;
}

int Run(const std::string& name) {
  TUnitScope units({&VantrelUnit});
  TForm* main = New<TForm>(Application, CreateNew);
  main->SetBorderStyle(bsNone);
  main->SetCaption("peer " + name);
  main->SetBounds(0, 0, 160, 40);
  main->Show();
  TOwned<TPeer> peer = NewOwned<TPeer>();
  TQKPlay* play = New<TQKPlay>(main);
  play->SetGUID(kApplication);
  play->OnAddPlayer = Method<&TPeer::AddPlayer>(peer.get());
  play->OnDeletePlayer = Method<&TPeer::DeletePlayer>(peer.get());
  try {
    play->Open();
    Say("opened session=" + play->SessionName() + " player=" + play->LocalPlayer()->Name() +
        " host=" + std::to_string(play->IsHost()) + " players=" + PlayerNames(play));
  } catch (const EAbort&) {
    Say("cancelled");
  }

  std::atomic<bool> inputEnded = false;
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    inputEnded = true;
  });
  while (!inputEnded) {
    Application->ProcessMessages();
    CheckSynchronize(10);
  }
  input.join();
  play->OnAddPlayer = nullptr;
  play->OnDeletePlayer = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: play_wizard_peer <name>\n", stderr);
    return 2;
  }
  return Run(argv[1]);
}
