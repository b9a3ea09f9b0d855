#pragma once
// The form being designed: a form of the class its form file names, which
// the designer program does not know. Its class record carries the file's
// class name (the writer names the root by it), and its published methods are
// the handler names the file's events use, each with the signature of the
// events that name it, so that the framework's reader and writer take and
// give back `OnTimer = TimerTimer` unchanged.
//
//   TOwned<TDesignedForm> form(ReadDesignedForm("Form.txt"));   // csDesigning
//   form->Show();
//   WriteDesignedForm(form.get(), "Form.txt", false);           // text; true: binary
//
// Nothing runs the handlers: they exist only as names. So that nothing can
// call one (a form's OnDestroy, a paint box's OnPaint), the events are held
// in the form's table and taken out of the components once the file is read;
// TEventsPut puts them back for as long as the writer or an event's property
// editor needs them, during which no message is handled.
//
// The published table of the class is one per process: one designed form at
// a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/TypInfo.h"
#include "platform/vcl/Forms.h"

class TDesignedForm : public TForm {
public:
  // The class identity is written out here, as QK_CLASS would give it, so
  // that ClassType can answer the file's class instead of the fixed one.
  using inherited = TForm;
  using TSelf = TDesignedForm;
  using TPublishedClass = TDesignedForm;
  static TClass StaticClass() noexcept;
  static const TPublished& Published() noexcept;
  // The class the form file names, a form class (so Is<TDesignedForm> does
  // not hold for the form: dynamic_cast does).
  TClass ClassType() const noexcept override { return &FClass; }

  // A form without a form resource, in design state; `handlers` are the
  // method names the file's events use, with their events' signatures.
  struct THandler {
    std::string Name;
    const std::type_info* Signature;
  };
  TDesignedForm(std::string_view className, const std::vector<THandler>& handlers);

  // The form's Visible and ActiveControl as its file has them: the designer
  // shows the form whatever they say, and the window system's focus is no
  // part of the design. Only these are read and written.
  bool StoredVisible() const noexcept { return FStoredVisible; }
  void SetStoredVisible(bool value) noexcept { FStoredVisible = value; }
  TWinControl* StoredActiveControl() const noexcept { return FStoredActiveControl; }
  void SetStoredActiveControl(TWinControl* value) noexcept { FStoredActiveControl = value; }

  // The line break its text is written with: the one its file has, "\n"
  // for a new file.
  const std::string& LineBreak() const noexcept { return FLineBreak; }
  void SetLineBreak(std::string_view value) { FLineBreak = value; }

  // Moves the events of the form and its components into the table.
  void TakeEvents();
  // Gives the components their events from the table again.
  void PutEvents();

protected:
  ~TDesignedForm() override = default;
  // No handler is left in a component for the form's last events, also
  // when reading the file failed half-way.
  void Destroy() override;
  void Notification(TComponent* component, TOperation operation) override;

private:
  struct TEventValue {
    TComponent* Component;
    const TPropInfo* Prop;
    std::string Handler;
  };
  std::vector<TComponent*> EventHolders();

  std::string FClassName;
  TMetaClass FClass;
  std::vector<TEventValue> FEvents;
  std::string FLineBreak = "\n";
  bool FStoredVisible = false;
  TWinControl* FStoredActiveControl = nullptr;
};

// The events are in the components while it lives.
class TEventsPut {
public:
  explicit TEventsPut(TDesignedForm* form) : FForm(form) { FForm->PutEvents(); }
  ~TEventsPut() { FForm->TakeEvents(); }
  TEventsPut(const TEventsPut&) = delete;
  TEventsPut& operator=(const TEventsPut&) = delete;

private:
  TDesignedForm* FForm;
};

QK_EXCEPTION(EDesignerError, Exception);

// Reads a form file (text, or a component stream with or without its
// resource header) into a new designed form with its components.
TDesignedForm* ReadDesignedForm(std::string_view fileName);
// The form file's bytes as the framework writes them: text with the form's
// line breaks, or with `binary` the component resource.
std::string DesignedFormBytes(TDesignedForm* form, bool binary);
// Writes the form file. Its bytes are made first, so that a form the
// framework cannot write leaves the old file as it was.
void WriteDesignedForm(TDesignedForm* form, std::string_view fileName, bool binary);
