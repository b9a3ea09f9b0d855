#pragma once
// The base of the control tests: a form on the headless host, input injected
// into its window as the host would deliver it, and its picture read back.
// The derived fixture makes FForm in SetUp; a form's window is found by its
// caption. Keys go to the active form (FForm when none is), mouse events and
// pictures to the control's own form, so modal dialogs are driven alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/Host.h"
#include "platform/host/headless/HeadlessHost.h"
#include "platform/rtl/RTL.h"
#include "platform/vcl/FormText.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Streams.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WindowSurface.h"

// Reads a text form file into the root: its properties and the components it makes.
inline void ReadFormFile(std::string_view text, TComponent* root) {
  TOwned<TStringStream> source = NewOwned<TStringStream>(std::string(text));
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  ObjectTextToBinary(source.get(), binary.get());
  binary->SetPosition(0);
  binary->ReadComponent(root);
}

// The component written as a text form file, lines ending in "\r\n".
inline std::string FormFileText(TComponent* component) {
  TOwned<TMemoryStream> binary = NewOwned<TMemoryStream>();
  binary->WriteComponent(component);
  binary->SetPosition(0);
  TOwned<TStringStream> text = NewOwned<TStringStream>("");
  ObjectBinaryToText(binary.get(), text.get());
  return text->DataString();
}

// Form file text with "\n" line ends, to compare whole lines.
inline std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// TBase: the test fixture it builds on, when a subsystem has one of its own.
template <class TFormType = TForm, class TBase = ::testing::Test>
class HeadlessFormTest : public TBase {
protected:
  THostWindow Host(const TCustomForm* form = nullptr) const {
    if (!form) form = FForm;
    for (THostWindow window : HeadlessHost().Windows()) {
      if (HeadlessHost().Window(window)->Info.Title == form->Caption()) return window;
    }
    return 0;
  }
  TCustomForm* KeyForm() const {
    TCustomForm* active = Screen ? Screen->ActiveForm() : nullptr;
    return active ? active : FForm;
  }
  void Send(THostEvent event, const TCustomForm* form = nullptr) {
    event.Window = Host(form ? form : KeyForm());
    HeadlessHost().Inject(event);
    Application->ProcessMessages();
  }
  void Key(THostEvent::TKind kind, std::uint32_t key) {
    THostEvent event{kind};
    event.Key = key;
    Send(event);
  }
  // A key pressed and let go, with a modifier held around it.
  void Press(std::uint32_t key, std::uint32_t modifier = 0) {
    if (modifier) Key(THostEvent::KeyDown, modifier);
    Key(THostEvent::KeyDown, key);
    Key(THostEvent::KeyUp, key);
    if (modifier) Key(THostEvent::KeyUp, modifier);
  }
  // Types the letters, digits and spaces of text by their keys.
  void Type(std::string_view text) {
    for (char c : text) {
      if (c >= 'a' && c <= 'z') {
        Press(std::uint32_t(c - 'a' + 'A'));
      } else if (c >= 'A' && c <= 'Z') {
        Press(std::uint32_t(c), VK_SHIFT);
      } else {
        Press(std::uint32_t(c));
      }
    }
  }
  // A mouse event at a point of the control's client area.
  void Mouse(THostEvent::TKind kind, TControl* control, std::int32_t x, std::int32_t y) {
    THostEvent event{kind};
    event.Button = 1;
    // Host events are in the window's coordinates, a menu bar included.
    TCustomForm* form = GetParentForm(control);
    TPoint screen = control->ClientToScreen(Point(x, y));
    RECT window;
    GetWindowRect(form->Handle(), &window);
    event.X = screen.X - window.Left;
    event.Y = screen.Y - window.Top;
    Send(event, form);
  }
  void ClickOn(TControl* control) {
    Mouse(THostEvent::MouseDown, control, 5, 5);
    Mouse(THostEvent::MouseUp, control, 5, 5);
  }

  // The form's picture after everything waiting is painted, 0x00RRGGBB.
  std::uint32_t PixelAt(TControl* control, std::int32_t x, std::int32_t y) {
    Application->ProcessMessages();
    TWindowPicture picture;
    TCustomForm* form = GetParentForm(control);
    EXPECT_TRUE(GetWindowPicture(form->Handle(), picture));
    TPoint at = form->ScreenToClient(control->ClientToScreen(Point(x, y)));
    at.X += picture.Origin.X;
    at.Y += picture.Origin.Y;
    return picture.Pixels[std::size_t(at.Y) * std::size_t(picture.Pitch / 4) + std::size_t(at.X)];
  }
  // A system colour as PixelAt gives it.
  static std::uint32_t Sys(int index) {
    COLORREF c = GetSysColor(index);
    return (std::uint32_t(GetRValue(c)) << 16) | (std::uint32_t(GetGValue(c)) << 8) | GetBValue(c);
  }
  // How many pixels of the rectangle have the colour.
  int Count(TControl* control, const TRect& r, std::uint32_t colour) {
    int n = 0;
    for (std::int32_t y = r.Top; y < r.Bottom; ++y) {
      for (std::int32_t x = r.Left; x < r.Right; ++x) n += PixelAt(control, x, y) == colour;
    }
    return n;
  }

  TFormType* FForm = nullptr;
};
