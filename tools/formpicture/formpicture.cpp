// formpicture: draws the pictures that form files of the library and of the
// demonstration programs hold (Pictures.h) and puts each into its form file,
// where its component streams it: a paint box's bitmap ("DIB.Data = {...}")
// or an image list item's picture ("Picture.Data = {...}").
//
//   formpicture <source tree>          writes every picture into its file
//   formpicture --check <source tree>  exit 1 when a file holds another one
//
// Exit codes: 0 done (or the same pictures), 1 failed or differs, 2 wrong
// arguments.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "design/VantrelPack.h"
#include "display/PictureCollection.h"
#include "foundation/DIBControls.h"
#include "platform/host/Host.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"
#include "tools/formpicture/Pictures.h"

namespace {

// Where a picture goes: the component that holds it, named by its object
// line, and for an image list the index of the item among its items.
struct TFormPicture {
  const char* FormFile;  // in the source tree
  const char* Object;    // "object QKPaintBox1: TQKPaintBox"
  int Item;              // -1: a paint box's bitmap; else the image item
  TOwned<TDIB> (*Draw)();
};

constexpr TFormPicture kPictures[] = {
    {"play/QKPlayFm.txt", "object QKPaintBox1: TQKPaintBox", -1, DrawWizardPicture},
    {"demos/LumaDemo/Main.txt", "object QKImageList: TQKImageList", 0, DrawLumaPicture},
    {"demos/SpriteWalk/Unit1.txt", "object QKImageList: TQKImageList", 0, DrawWalkGround},
    {"demos/SpriteWalk/Unit1.txt", "object QKImageList: TQKImageList", 1, DrawWalkFigure},
};

// The text of a component that holds the picture, as a form file writes it.
std::string HolderText(const TFormPicture& picture) {
  TOwned<TDIB> dib = picture.Draw();
  TOwned<TComponent> holder;
  if (picture.Item < 0) {
    TOwned<TQKPaintBox> box = NewOwned<TQKPaintBox>(nullptr);
    box->SetDIB(dib.get());
    holder.reset(box.release());
  } else {
    TOwned<TQKImageList> list = NewOwned<TQKImageList>(nullptr);
    static_cast<TPictureCollectionItem*>(list->Items()->Add())->Picture()->Assign(dib.get());
    holder.reset(list.release());
  }
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(holder.get());
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>();
  ObjectBinaryToText(binary.get(), text.get());
  return text->DataString();
}

// The lines of the picture's "...Data = {" block as the holder wrote them,
// indented by `indent` instead.
std::string PictureBlock(const TFormPicture& picture, const std::string& indent) {
  const std::string key = picture.Item < 0 ? "DIB.Data = {" : "Picture.Data = {";
  std::istringstream lines(HolderText(picture));
  std::string line, block;
  std::size_t written = 0;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside && line.find(key) != std::string::npos) {
      inside = true;
      written = line.find(key);
    }
    if (!inside) continue;
    block += indent + line.substr(written) + "\n";
    if (line.find('}') != std::string::npos) break;
  }
  if (block.empty()) throw Exception("the holder wrote no picture");
  return block;
}

// Where the picture's block lies in the form file: [begin, end), and the
// indentation of its first line.
bool FindBlock(const std::string& form, const TFormPicture& picture, std::size_t& begin, std::size_t& end,
               std::string& indent) {
  std::size_t at = form.find(std::string(picture.Object) + "\n");
  if (at == std::string::npos) return false;
  const std::string key = picture.Item < 0 ? "DIB.Data = {" : "Picture.Data = {";
  for (int item = 0; item <= (picture.Item < 0 ? 0 : picture.Item); ++item) {
    at = form.find(key, at + 1);
    if (at == std::string::npos) return false;
  }
  const std::size_t close = form.find('}', at);
  if (close == std::string::npos) return false;
  begin = form.rfind('\n', at) + 1;
  indent = form.substr(begin, at - begin);
  end = form.find('\n', close) + 1;
  return true;
}

std::string ReadFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Exception("cannot read " + fileName);
  std::stringstream whole;
  whole << in.rdbuf();
  return whole.str();
}

// Writes (or with check, compares) one picture; false when it differs.
bool Run(bool check, const std::string& tree, const TFormPicture& picture) {
  const std::string fileName = tree + "/" + picture.FormFile;
  if (!check && !std::ifstream(fileName)) {
    std::fprintf(stderr, "formpicture: no %s yet; its picture is left out\n", fileName.c_str());
    return true;
  }
  std::string form = ReadFile(fileName);
  std::size_t begin = 0, end = 0;
  std::string indent;
  if (!FindBlock(form, picture, begin, end, indent)) {
    throw Exception(fileName + " has no picture block for " + picture.Object +
                    (picture.Item < 0 ? std::string() : " item " + std::to_string(picture.Item)));
  }
  const std::string block = PictureBlock(picture, indent);
  if (form.compare(begin, end - begin, block) == 0) return true;
  if (check) {
    std::fprintf(stderr, "formpicture: %s holds another picture; run formpicture on the source tree\n",
                 fileName.c_str());
    return false;
  }
  form.replace(begin, end - begin, block);
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  out << form;
  if (!out) throw Exception("cannot write " + fileName);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fputs("usage: formpicture [--check] <source tree>\n", stderr);
    return 2;
  }
  UseHost("headless");
  try {
    TUnitScope units({&VantrelUnit});
    bool same = true;
    for (const TFormPicture& picture : kPictures) same = Run(check, argv[argc - 1], picture) && same;
    return same ? 0 : 1;
  } catch (const Exception& e) {
    std::fprintf(stderr, "formpicture: %s\n", e.Message.c_str());
    return 1;
  }
}
