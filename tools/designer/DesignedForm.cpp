#include "tools/designer/DesignedForm.h"

#include <array>
#include <cstring>
#include <deque>
#include <utility>

#include "platform/rtl/Methods.h"
#include "platform/vcl/Filer.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Streams.h"

namespace {
constexpr std::string_view STooManyHandlers = "The form names more than %d event handlers";
constexpr std::string_view SNoClassName = "The form file names no class";

// Each published method needs a member identity of its own, made by a
// function without context: a fixed pool of them, one per handler name.
constexpr std::size_t kMaxHandlers = 256;
// Marks a handler's identity: no member function's is this.
constexpr std::uintptr_t kHandlerMark = ~std::uintptr_t(0) - 0x51;

// A handler that exists only as a name: its code is never called, as no
// component holds it while messages are handled.
class THandlerMethod : public TMethodBase {
public:
  THandlerMethod(void* data, const TMemberKey& key) : TMethodBase(data, &NeverCalled, key) {}

private:
  static void NeverCalled() {}
};

template <std::size_t N>
TMemberKey HandlerKey() noexcept {
  TMemberKey key;
  key.Words[0] = N;
  key.Words[1] = kHandlerMark;
  return key;
}

template <std::size_t N>
TMethodBase MakeHandler(TObject* instance) noexcept {
  return THandlerMethod(instance, HandlerKey<N>());
}

template <std::size_t... N>
constexpr std::array<TMethodInfo, sizeof...(N)> HandlerPool(std::index_sequence<N...>) {
  return {TMethodInfo{{}, nullptr, &HandlerKey<N>, &MakeHandler<N>}...};
}

// ActiveControl and Visible redeclared, in their places and with their
// defaults, over the stored values.
constexpr TPropInfo kProperties[] = {
    Prop<&TDesignedForm::StoredActiveControl, &TDesignedForm::SetStoredActiveControl>("ActiveControl"),
    Prop<&TDesignedForm::StoredVisible, &TDesignedForm::SetStoredVisible>("Visible").Default(false),
};

// The designed class's published methods: the pool's first entries, named.
struct THandlerTable {
  std::array<TMethodInfo, kMaxHandlers> Methods = HandlerPool(std::make_index_sequence<kMaxHandlers>());
  std::deque<std::string> Names;
  TPublished Published = {kProperties};

  void Set(const std::vector<TDesignedForm::THandler>& handlers) {
    if (handlers.size() > kMaxHandlers) throw EDesignerError(STooManyHandlers, {std::int32_t(kMaxHandlers)});
    Names.clear();
    for (std::size_t i = 0; i < handlers.size(); ++i) {
      Names.push_back(handlers[i].Name);
      Methods[i].Name = Names.back();
      Methods[i].Signature = handlers[i].Signature;
    }
    Published.Methods = std::span<const TMethodInfo>(Methods.data(), handlers.size());
  }
};

THandlerTable& Handlers() {
  static THandlerTable table;
  return table;
}

// What the reader needs before it reads: the root's class and name, and the
// handler names of the events with their signatures.
struct TFormOutline {
  std::string ClassName;
  std::string Name;
  std::vector<TDesignedForm::THandler> Handlers;

  void AddHandler(std::string name, const std::type_info* signature) {
    for (const TDesignedForm::THandler& known : Handlers) {
      if (SameText(known.Name, name)) return;  // the reader checks the signatures
    }
    Handlers.push_back({std::move(name), signature});
  }
};

// Walks one component of the stream with the framework's reader: an event
// is a property of the component's class of kind tkMethod whose value is an
// identifier. The root is taken for a form.
void OutlineComponent(TReader* reader, TClass componentClass, TFormOutline& outline, bool root) {
  TFilerFlags flags;
  std::int32_t childPos = 0;
  reader->ReadPrefix(flags, childPos);
  std::string className = reader->ReadStr();
  std::string name = reader->ReadStr();
  if (root) {
    outline.ClassName = className;
    outline.Name = name;
  } else {
    componentClass = GetClass(className);
  }
  while (!reader->EndOfList()) {
    std::string propName = reader->ReadStr();
    const TPropInfo* prop = componentClass ? GetPropInfo(componentClass, propName) : nullptr;
    if (prop && prop->Kind() == tkMethod && reader->NextValue() == vaIdent) {
      outline.AddHandler(reader->ReadIdent(), prop->PropType->Signature);
    } else {
      reader->SkipValue();
    }
  }
  reader->ReadListEnd();
  while (!reader->EndOfList()) OutlineComponent(reader, nullptr, outline, false);
  reader->ReadListEnd();
}

TFormOutline Outline(TStream* stream) {
  TFormOutline outline;
  const std::int64_t start = stream->Position();
  {
    TOwned<TReader> reader = NewOwned<TReader>(stream);
    reader->ReadSignature();
    OutlineComponent(reader.get(), TForm::StaticClass(), outline, true);
  }
  stream->SetPosition(start);
  if (outline.ClassName.empty()) throw EDesignerError(SNoClassName);
  return outline;
}

// The line break a text uses: "\r\n" when its first line ends so.
std::string_view LineBreakOf(TMemoryStream* text) {
  const auto* bytes = static_cast<const char*>(text->Memory());
  const std::string_view all(bytes, std::size_t(text->Size()));
  const std::size_t end = all.find('\n');
  return end != std::string_view::npos && end > 0 && all[end - 1] == '\r' ? "\r\n" : "\n";
}

// The text with its "\r\n" line breaks written as `lineBreak`.
std::string WithLineBreaks(const std::string& text, std::string_view lineBreak) {
  if (lineBreak == "\r\n") return text;
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

// The file as a component stream at the returned stream's position; a text
// file's line break is kept in `lineBreak`.
TOwned<TMemoryStream> ComponentStream(std::string_view fileName, std::string& lineBreak) {
  TOwned<TMemoryStream> data = NewOwned<TMemoryStream>();
  {
    TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    data->CopyFrom(file.get(), 0);
  }
  data->SetPosition(0);
  const auto* bytes = static_cast<const unsigned char*>(data->Memory());
  if (data->Size() > 0 && bytes[0] == 0xFF) {
    data->ReadResHeader();
    return data;
  }
  if (data->Size() >= 4 && std::memcmp(bytes, kFilerSignature, 4) == 0) return data;
  lineBreak = LineBreakOf(data.get());
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(data.get(), binary.get(), TTextEnd::File);
  binary->SetPosition(0);
  return binary;
}
}  // namespace

TClass TDesignedForm::StaticClass() noexcept {
  static const TMetaClass meta = TMetaClass::Make<TDesignedForm, TForm>("TDesignedForm");
  return &meta;
}

const TPublished& TDesignedForm::Published() noexcept { return Handlers().Published; }

TDesignedForm::TDesignedForm(std::string_view className, const std::vector<THandler>& handlers)
    : TForm(nullptr, CreateNew),
      FClassName(className),
      FClass(TMetaClass::Make<TDesignedForm, TForm>(FClassName)) {
  Handlers().Set(handlers);
  SetDesigning(true);
}

void TDesignedForm::Destroy() {
  FEvents.clear();
  for (TComponent* holder : EventHolders()) {
    for (const TPropInfo* prop : GetPropList(holder->ClassType())) {
      if (prop->Kind() == tkMethod && prop->SetMethod &&
          prop->GetMethod(holder).Data() == static_cast<void*>(this))
        prop->SetMethod(holder, TMethodBase());
    }
  }
  inherited::Destroy();
}

void TDesignedForm::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove && component == FStoredActiveControl) FStoredActiveControl = nullptr;
}

std::vector<TComponent*> TDesignedForm::EventHolders() {
  std::vector<TComponent*> holders{this};
  for (std::int32_t i = 0; i < ComponentCount(); ++i) holders.push_back(Components(i));
  return holders;
}

void TDesignedForm::TakeEvents() {
  FEvents.clear();
  for (TComponent* holder : EventHolders()) {
    for (const TPropInfo* prop : GetPropList(holder->ClassType())) {
      if (prop->Kind() != tkMethod || !prop->SetMethod) continue;
      TMethodBase value = prop->GetMethod(holder);
      // Only the form's own handlers: a component may hold one of its own.
      if (!value || value.Data() != static_cast<void*>(this)) continue;
      std::string_view handler = MethodName(ClassType(), value.Key());
      if (handler.empty()) continue;
      FEvents.push_back({holder, prop, std::string(handler)});
      prop->SetMethod(holder, TMethodBase());
    }
  }
}

void TDesignedForm::PutEvents() {
  for (const TEventValue& event : FEvents) {
    const TMethodInfo* method = MethodAddress(ClassType(), event.Handler);
    if (method) event.Prop->SetMethod(event.Component, method->Make(this));
  }
}

TDesignedForm* ReadDesignedForm(std::string_view fileName) {
  std::string lineBreak = "\n";
  TOwned<TMemoryStream> stream = ComponentStream(fileName, lineBreak);
  TFormOutline outline = Outline(stream.get());
  TOwned<TDesignedForm> form(New<TDesignedForm>(outline.ClassName, outline.Handlers));
  form->SetLineBreak(lineBreak);
  // A designing root keeps its name from the reader: it is given here.
  form->SetName(outline.Name);
  stream->ReadComponent(form.get());
  form->TakeEvents();
  return form.release();
}

std::string DesignedFormBytes(TDesignedForm* form, bool binary) {
  TOwned<TMemoryStream> stream = NewOwned<TMemoryStream>();
  {
    TEventsPut events(form);
    if (binary) {
      stream->WriteComponentRes(form->ClassName(), form);
    } else {
      stream->WriteComponent(form);
    }
  }
  stream->SetPosition(0);
  if (!binary) {
    TOwned<TStringStream> text = NewOwned<TStringStream>("");
    ObjectBinaryToText(stream.get(), text.get());
    return WithLineBreaks(text->DataString(), form->LineBreak());
  }
  return std::string(static_cast<const char*>(stream->Memory()), std::size_t(stream->Size()));
}

void WriteDesignedForm(TDesignedForm* form, std::string_view fileName, bool binary) {
  const std::string bytes = DesignedFormBytes(form, binary);
  TOwned<TFileStream> file = NewOwned<TFileStream>(fileName, fmCreate);
  file->WriteBuffer(bytes.data(), std::int32_t(bytes.size()));
}
