#pragma once
// The tree view of the common controls (ComCtrlsUnit registers it), painted
// by the framework in the window system's classic look.
//
// A TTreeView shows its TTreeNodes as rows: a node's row is shown while
// every parent of it is expanded. Each node has a text and a data pointer
// (which it does not own). The mouse selects a label, toggles a +/- button
// or double-clicked label; the arrows, Home, End, Page Up and Page Down move
// the selection (scrolling it into view; the side scroll bar and the wheel
// scroll too), Left and Right collapse and expand (or go to the parent and
// the first child), + and - on the number pad expand and collapse.
//
// Selected changes by the user and by the program run OnChanging (which may
// refuse) and then OnChange; deleting the selected node selects its next
// sibling, else the previous one, else its parent.
//
// Unless ReadOnly, labels are edited in place: F2, or a click on the
// selected node's label once the double-click time has passed, opens an
// edit over it; Enter (or leaving it) ends it through OnEdited, which may
// change the text, Escape drops it. OnEditing may refuse to start.
//
// With DragMode dmAutomatic a press on a label and a move of more than a
// few pixels drag the selected node inside the tree: each move runs
// OnDragOver with the tree as source (the node under the mouse is the drop
// target while it is accepted), the release over an accepted place runs
// OnDragDrop, Escape stops the drag.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/ScrollBars.h"

class TTreeNode;
class TTreeNodes;
class TTreeView;
class TEdit;

// Where MoveTo puts a node, relative to the destination: naAdd and
// naAddFirst as its last or first sibling, naAddChild and naAddChildFirst as
// its last or first child, naInsert just before it. A nil destination
// means the top level.
QK_ENUM(TNodeAttachMode, naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert);

using TTVChangedEvent = TMethod<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = TMethod<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVEditingEvent = TMethod<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = TMethod<void(TObject* Sender, TTreeNode* Node, std::string& S)>;

class TTreeNode : public TObject {
  QK_CLASS(TTreeNode, TObject)
public:
  explicit TTreeNode(TTreeNodes* owner) noexcept : FOwner(owner) {}

  TTreeNodes* Owner() const noexcept { return FOwner; }
  TTreeView* TreeView() const noexcept;
  const std::string& Text() const noexcept { return FText; }
  void SetText(std::string_view value);
  void* Data() const noexcept { return FData; }
  void SetData(void* value) noexcept { FData = value; }

  // Nil for a node of the top level.
  TTreeNode* Parent() const noexcept;
  std::int32_t Count() const noexcept { return std::int32_t(FChildren.size()); }
  // The child at index (EListError outside 0..Count-1).
  TTreeNode* Item(std::int32_t index) const;
  bool HasChildren() const noexcept { return !FChildren.empty(); }
  // The place among its siblings, and the depth (0 at the top level).
  std::int32_t Index() const;
  std::int32_t Level() const;
  // Whether value is a parent of this node at any depth.
  bool HasAsParent(const TTreeNode* value) const;

  TTreeNode* GetFirstChild() const;
  TTreeNode* GetLastChild() const;
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  // The next and previous node in display order, all nodes counted.
  TTreeNode* GetNext() const;
  TTreeNode* GetPrev() const;
  // The next and previous node whose row is shown.
  TTreeNode* GetNextVisible() const;
  TTreeNode* GetPrevVisible() const;
  // The row is shown: every parent is expanded.
  bool IsVisible() const;

  // Only a node with children is expanded; collapsing the parent of the
  // selected node selects the node itself.
  bool Expanded() const noexcept { return FExpanded && HasChildren(); }
  void SetExpanded(bool value);
  void Expand(bool recursive);
  void Collapse(bool recursive);
  // Selecting a node expands its parents.
  bool Selected() const;
  void SetSelected(bool value);
  bool DropTarget() const;

  // Deletes the node and its children.
  void Delete();
  void DeleteChildren();
  void MoveTo(TTreeNode* destination, TNodeAttachMode mode);
  // The label (textOnly) or the whole row, in the tree's client
  // coordinates; empty when the row is not shown.
  TRect DisplayRect(bool textOnly) const;

protected:
  ~TTreeNode() override = default;

private:
  friend class TTreeNodes;
  friend class TTreeView;
  TTreeNodes* FOwner;
  TTreeNode* FParent = nullptr;
  std::vector<TTreeNode*> FChildren;
  std::string FText;
  void* FData = nullptr;
  bool FExpanded = false;
};

// The nodes of a tree view. Item(i) counts every node in display order
// (each node before its children), whether its row is shown or not.
class TTreeNodes : public TObject {
  QK_CLASS(TTreeNodes, TObject)
public:
  explicit TTreeNodes(TTreeView* owner);

  TTreeView* Owner() const noexcept { return FOwner; }
  // A node as the last sibling of sibling (of the top level when nil).
  TTreeNode* Add(TTreeNode* sibling, std::string_view text) { return AddObject(sibling, text, nullptr); }
  TTreeNode* AddObject(TTreeNode* sibling, std::string_view text, void* data);
  // A node as the last child of parent (of the top level when nil).
  TTreeNode* AddChild(TTreeNode* parent, std::string_view text) { return AddChildObject(parent, text, nullptr); }
  TTreeNode* AddChildObject(TTreeNode* parent, std::string_view text, void* data);
  void Delete(TTreeNode* node);
  // Deletes every node; a selection goes to nothing, with one OnChange.
  void Clear();

  std::int32_t Count() const;
  // EListError outside 0..Count-1.
  TTreeNode* Item(std::int32_t index) const;
  TTreeNode* operator[](std::int32_t index) const { return Item(index); }
  TTreeNode* GetFirstNode() const;

  // Repainting waits until the last EndUpdate.
  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate();
  bool Updating() const noexcept { return FUpdateCount > 0; }

protected:
  ~TTreeNodes() override;

private:
  friend class TTreeNode;
  TTreeNode* Insert(TTreeNode* parent, std::size_t index, std::string_view text, void* data);
  static void FreeNode(TTreeNode* node);

  TTreeView* FOwner;
  // The parent of the top-level nodes, never shown.
  TTreeNode* FRoot;
  std::int32_t FUpdateCount = 0;
};

class TTreeView : public TCustomControl {
  QK_CLASS(TTreeView, TCustomControl)
  QK_PUBLISHED
public:
  explicit TTreeView(TComponent* owner);

  TTreeNodes* Items() const noexcept { return FItems.get(); }
  TTreeNode* Selected() const noexcept { return FSelected; }
  void SetSelected(TTreeNode* value);
  TTreeNode* DropTarget() const noexcept { return FDropTarget; }
  // The node of the row at a client point (any x), nil below the last row.
  TTreeNode* GetNodeAt(std::int32_t x, std::int32_t y);
  // A label is being edited, in Editor.
  bool IsEditing() const noexcept { return FEditNode != nullptr; }
  TEdit* Editor() const noexcept { return FEditor; }

  // The width of a level.
  std::int32_t Indent() const noexcept { return FIndent; }
  void SetIndent(std::int32_t value);
  bool ShowLines() const noexcept { return FShowLines; }
  void SetShowLines(bool value);
  bool ShowButtons() const noexcept { return FShowButtons; }
  void SetShowButtons(bool value);
  // The top level has lines and buttons too.
  bool ShowRoot() const noexcept { return FShowRoot; }
  void SetShowRoot(bool value);
  // The selection is shown only while the tree has the focus.
  bool HideSelection() const noexcept { return FHideSelection; }
  void SetHideSelection(bool value);
  bool ReadOnly() const noexcept { return FReadOnly; }
  void SetReadOnly(bool value) noexcept { FReadOnly = value; }
  TDragMode DragMode() const noexcept { return FDragMode; }
  void SetDragMode(TDragMode value) noexcept { FDragMode = value; }
  // The height of a row.
  std::int32_t ItemHeight();

  TTVChangedEvent OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TTVChangedEvent value) noexcept { FOnChange = value; }
  TTVChangingEvent OnChanging() const noexcept { return FOnChanging; }
  void SetOnChanging(TTVChangingEvent value) noexcept { FOnChanging = value; }
  TTVEditingEvent OnEditing() const noexcept { return FOnEditing; }
  void SetOnEditing(TTVEditingEvent value) noexcept { FOnEditing = value; }
  TTVEditedEvent OnEdited() const noexcept { return FOnEdited; }
  void SetOnEdited(TTVEditedEvent value) noexcept { FOnEdited = value; }
  TDragOverEvent OnDragOver() const noexcept { return FOnDragOver; }
  void SetOnDragOver(TDragOverEvent value) noexcept { FOnDragOver = value; }
  TDragDropEvent OnDragDrop() const noexcept { return FOnDragDrop; }
  void SetOnDragDrop(TDragDropEvent value) noexcept { FOnDragDrop = value; }
  using TWinControl::OnEnter;
  using TWinControl::OnExit;
  using TWinControl::SetOnEnter;
  using TWinControl::SetOnExit;

  // Starts editing the node's label (false when refused); ends it.
  bool EditText(TTreeNode* node);
  void EndEdit(bool cancel);

protected:
  ~TTreeView() override = default;
  void Destroy() override;
  void CreateParams(TCreateParams& params) override;
  void Paint() override;
  void Dispatch(TMessage& message) override;
  void KeyDown(WORD& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) override;

private:
  friend class TTreeNode;
  friend class TTreeNodes;
  // What the nodes tell the tree.
  void NodesChanged();
  // A subtree is about to go (nil: every node), and has gone.
  void NodeDeleting(TTreeNode* node);
  void NodeDeleted(TTreeNode* next);
  void NodeCollapsed(TTreeNode* node);
  // Selects value through OnChanging and OnChange; false when refused.
  bool ChangeSelection(TTreeNode* value);

  // Geometry: the area inside the border, the rows' part of it (left of
  // the scroll bar), the shown rows from the top, where a node's row,
  // button and label are.
  TRect InsideBorder() const;
  TRect InnerRect() const;
  std::vector<TTreeNode*> VisibleNodes() const;
  std::int32_t RowOf(const TTreeNode* node) const;
  std::int32_t PageRows();
  std::int32_t ButtonCentre(const TTreeNode* node) const;
  std::int32_t RowTop(std::int32_t row);
  TRect LabelRect(const TTreeNode* node) { return LabelRectAt(node, RowTop(RowOf(node))); }
  TRect LabelRectAt(const TTreeNode* node, std::int32_t top);
  std::int32_t TextWidth(std::string_view text);
  void ScrollIntoView(const TTreeNode* node);
  // The scroll bar follows the rows and the size.
  void Layout();
  void Scrolled(std::int32_t position);

  void MoveSelectionBy(std::int32_t rows);
  void ArrowLeft();
  void ArrowRight();
  void StartEditTimer();
  void StopEditTimer();
  // Dragging: the move that starts it, each move, the end.
  void DragMoveTo(std::int32_t x, std::int32_t y);
  void DragRelease(std::int32_t x, std::int32_t y);
  void StopDrag();

  void PaintRow(TTreeNode* node, std::int32_t top);
  void PaintLines(const TTreeNode* node, std::int32_t top);
  void PaintButton(const TTreeNode* node, std::int32_t top);
  void PaintLabel(TTreeNode* node, std::int32_t top);
  void DottedLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

  TOwned<TTreeNodes> FItems;
  TTreeNode* FSelected = nullptr;
  TTreeNode* FDropTarget = nullptr;
  // Its position is the first row shown.
  TSideScrollBar FScrollBar;
  std::int32_t FIndent = 19;
  bool FShowLines = true;
  bool FShowButtons = true;
  bool FShowRoot = true;
  bool FHideSelection = true;
  bool FReadOnly = false;
  TDragMode FDragMode = dmManual;
  // A node being deleted while selected: the one to select after it.
  TTreeNode* FNextSelection = nullptr;
  bool FSelectionDeleted = false;
  // The in-place editor (made once, hidden while not editing).
  TEdit* FEditor = nullptr;
  TTreeNode* FEditNode = nullptr;
  // A press on the selected label: editing may start at its release.
  bool FEditPending = false;
  // The left press that may start a drag, and the drag itself.
  bool FDragPending = false;
  bool FDragging = false;
  bool FDragInside = false;
  bool FDragAccepted = false;
  TPoint FPressAt{};
  TTVChangedEvent FOnChange;
  TTVChangingEvent FOnChanging;
  TTVEditingEvent FOnEditing;
  TTVEditedEvent FOnEdited;
  TDragOverEvent FOnDragOver;
  TDragDropEvent FOnDragDrop;
};
