/*
 * Keeps a tree of nodes under a hidden root and shows its open part as a scrolled list of rows,
 * with selection, dragging and label editing on top. Structural changes go through the node list,
 * which tells the view before and after a deletion and otherwise asks it to lay out again. Rows
 * are not stored: painting, hit tests and key moves walk the visible nodes afresh, and a node's
 * row is its place in that walk. Selection changes go through ChangeSelection, where a handler may
 * refuse them. A mouse press only arms a drag or an edit; later moves, the release or a timer
 * decide which happens.
 */
#include "platform/vcl/TreeView.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win32/UserDraw.h"
#include "platform/win32/WinGDI.h"

namespace {
// The sunken border's width.
constexpr std::int32_t kBorder = 2;
// Room around a label's text, and what a row adds to the font's height.
constexpr std::int32_t kLabelMargin = 2;
constexpr std::int32_t kRowRoom = 3;
// Half the side of a +/- box (9 pixels), and half its sign's length.
constexpr std::int32_t kButtonHalf = 4;
constexpr std::int32_t kSignHalf = 2;
// How far the mouse moves before a press becomes a drag.
constexpr std::int32_t kDragThreshold = 4;
// A second click within this time is a double click, not the start of editing.
constexpr UINT kDoubleClickTime = 500;
// SetTimer with this id replaces a timer still running under it, so there is one pending edit at
// most.
constexpr UINT_PTR kEditTimer = 1;

// The label editor: Enter ends editing, Escape drops it, and so does
// nothing else of the form take these keys; leaving it ends editing too.
class TTreeEdit : public TEdit {
  QK_CLASS(TTreeEdit, TEdit)
public:
  using TEdit::TEdit;

protected:
  ~TTreeEdit() override = default;

  // Nil until EditText has given the editor its parent, hence the check in Dispatch.
  TTreeView* Tree() const { return static_cast<TTreeView*>(Parent()); }

  void Dispatch(TMessage& message) override {
    if (message.Msg == CM_WANTSPECIALKEY && (message.WParam == VK_RETURN || message.WParam == VK_ESCAPE)) {
      message.Result = 1;
      return;
    }
    inherited::Dispatch(message);
    // Comes after the inherited handling, so the edit control has dealt with its loss of focus
    // before EndEdit hides it. When EndEdit itself moved the focus, FEditNode is already nil and
    // this call does nothing.
    if (message.Msg == WM_KILLFOCUS && Tree()) Tree()->EndEdit(false);
  }

  void KeyDown(WORD& key, TShiftState shift) override {
    if (key == VK_RETURN || key == VK_ESCAPE) {
      const bool cancel = key == VK_ESCAPE;
      // The key is consumed before EndEdit moves the focus and hides the editor.
      key = 0;
      Tree()->EndEdit(cancel);
      return;
    }
    inherited::KeyDown(key, shift);
  }
};
}  // namespace

// -- TTreeNode

TTreeView* TTreeNode::TreeView() const noexcept { return FOwner->Owner(); }

void TTreeNode::SetText(std::string_view value) {
  // Equal text returns early, so ending an edit without a change costs no new layout.
  if (FText == value) return;
  FText = value;
  TreeView()->NodesChanged();
}

// Top-level nodes hang under the hidden root, but callers see nil as their parent. Code that edits
// the child lists must use FParent instead, since it needs the root too.
TTreeNode* TTreeNode::Parent() const noexcept { return FParent == FOwner->FRoot ? nullptr : FParent; }

TTreeNode* TTreeNode::Item(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(RTLConsts::SListIndexError, {index});
  return FChildren[std::size_t(index)];
}

std::int32_t TTreeNode::Index() const {
  // Only the hidden root has no FParent here; its -1 makes the sibling functions return nil
  // without touching FParent.
  if (!FParent) return -1;
  const auto& siblings = FParent->FChildren;
  return std::int32_t(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

// Counts visible ancestors, so a top-level node is at level 0 and its children are at level 1.
std::int32_t TTreeNode::Level() const {
  std::int32_t level = 0;
  for (TTreeNode* p = Parent(); p; p = p->Parent()) ++level;
  return level;
}

// The node itself does not count as its own parent, and nil gives false. Callers that mean "this
// node or below" must test for equality separately.
bool TTreeNode::HasAsParent(const TTreeNode* value) const {
  for (TTreeNode* p = Parent(); p; p = p->Parent()) {
    if (p == value) return true;
  }
  return false;
}

TTreeNode* TTreeNode::GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front(); }

TTreeNode* TTreeNode::GetLastChild() const { return FChildren.empty() ? nullptr : FChildren.back(); }

TTreeNode* TTreeNode::GetNextSibling() const {
  const std::int32_t index = Index();
  return index >= 0 && index + 1 < FParent->Count() ? FParent->FChildren[std::size_t(index + 1)] : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  const std::int32_t index = Index();
  return index > 0 ? FParent->FChildren[std::size_t(index - 1)] : nullptr;
}

// The next sibling of this node or of the nearest parent that has one.
static TTreeNode* NextAfterSubtree(const TTreeNode* node) {
  for (; node; node = node->Parent()) {
    if (TTreeNode* sibling = node->GetNextSibling()) return sibling;
  }
  return nullptr;
}

// Walks in pre-order: down to the first child, else on past the whole subtree. For A with child A1
// followed by B, the order is A, A1, B.
TTreeNode* TTreeNode::GetNext() const { return HasChildren() ? GetFirstChild() : NextAfterSubtree(this); }

// The exact reverse of GetNext: the node before is the deepest last descendant of the previous
// sibling, or the parent when there is no such sibling.
TTreeNode* TTreeNode::GetPrev() const {
  TTreeNode* node = GetPrevSibling();
  if (!node) return Parent();
  while (node->HasChildren()) node = node->GetLastChild();
  return node;
}

// The same walk as GetNext, but it steps over the children of a collapsed node, so starting from
// the first node it yields the rows from top to bottom.
TTreeNode* TTreeNode::GetNextVisible() const { return Expanded() ? GetFirstChild() : NextAfterSubtree(this); }

TTreeNode* TTreeNode::GetPrevVisible() const {
  TTreeNode* node = GetPrevSibling();
  if (!node) return Parent();
  while (node->Expanded()) node = node->GetLastChild();
  return node;
}

// Tells whether all parents are open; a node scrolled out of the window still counts as visible.
bool TTreeNode::IsVisible() const {
  for (TTreeNode* p = Parent(); p; p = p->Parent()) {
    if (!p->Expanded()) return false;
  }
  return true;
}

void TTreeNode::SetExpanded(bool value) {
  if (value) {
    Expand(false);
  } else {
    Collapse(false);
  }
}

void TTreeNode::Expand(bool recursive) {
  // A leaf is not marked as expanded, but the tree is still told below. A recursive call notifies
  // once for each node it reaches, which costs a layout each time unless an update is open.
  if (HasChildren()) FExpanded = true;
  if (recursive) {
    for (TTreeNode* child : FChildren) child->Expand(true);
  }
  TreeView()->NodesChanged();
}

void TTreeNode::Collapse(bool recursive) {
  FExpanded = false;
  if (recursive) {
    for (TTreeNode* child : FChildren) child->Collapse(true);
  }
  TreeView()->NodeCollapsed(this);
}

bool TTreeNode::Selected() const { return TreeView()->Selected() == this; }

void TTreeNode::SetSelected(bool value) {
  if (value) {
    TreeView()->SetSelected(this);
  } else if (Selected()) {
    // Clearing the flag on a node that is not selected leaves the current selection alone.
    TreeView()->SetSelected(nullptr);
  }
}

bool TTreeNode::DropTarget() const { return TreeView()->DropTarget() == this; }

void TTreeNode::Delete() { FOwner->Delete(this); }

// Takes the last child each time through the full Delete. A selection among the children therefore
// moves to the previous sibling and at last to this node, with the selection events at each step.
void TTreeNode::DeleteChildren() {
  while (HasChildren()) FOwner->Delete(FChildren.back());
}

// Moving a node into its own subtree does nothing.
void TTreeNode::MoveTo(TTreeNode* destination, TNodeAttachMode mode) {
  // Without this check the node would end up below itself, cut off from the root, and every walk
  // up from it would loop for ever.
  if (destination && (destination == this || destination->HasAsParent(this))) return;
  auto& siblings = FParent->FChildren;
  siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  TTreeNode* root = FOwner->FRoot;
  TTreeNode* parent = root;
  // Stays 0 for naAddFirst and naAddChildFirst; the other modes set it below.
  std::size_t index = 0;
  switch (mode) {
    case naAdd:
    case naAddFirst: parent = destination ? destination->FParent : root; break;
    case naAddChild:
    case naAddChildFirst: parent = destination ? destination : root; break;
    case naInsert:
      parent = destination ? destination->FParent : root;
      // Taken after the node has left its old list, so a move among siblings comes out right. In
      // A, B, C, moving A before C leaves B, C, where C has index 1, and gives B, A, C. Without a
      // destination the node goes to the end of the top level.
      index = destination ? std::size_t(destination->Index()) : parent->FChildren.size();
      break;
  }
  // The length is also read after the removal; a length taken earlier would point past the end
  // when the node stays in the same list.
  if (mode == naAdd || mode == naAddChild) index = parent->FChildren.size();
  parent->FChildren.insert(parent->FChildren.begin() + std::ptrdiff_t(index), this);
  FParent = parent;
  TreeView()->NodesChanged();
}

TRect TTreeNode::DisplayRect(bool textOnly) const {
  // A node under a collapsed parent has no row, so its rectangle is empty. One that is only
  // scrolled away gets real coordinates outside the view.
  if (!IsVisible()) return TRect{};
  TTreeView* tree = TreeView();
  if (textOnly) return tree->LabelRect(this);
  const TRect inner = tree->InnerRect();
  const std::int32_t top = tree->RowTop(tree->RowOf(this));
  return Rect(inner.Left, top, inner.Right, top + tree->ItemHeight());
}

// -- TTreeNodes

TTreeNodes::TTreeNodes(TTreeView* owner) : FOwner(owner), FRoot(New<TTreeNode>(this)) {}

// Frees the nodes directly, without NodeDeleting or NodeDeleted, so no selection events come from
// here.
TTreeNodes::~TTreeNodes() { FreeNode(FRoot); }

// Frees children before their parent and leaves the parent's child list holding dead pointers. The
// caller must unlink the node or clear the list before anything walks it again.
void TTreeNodes::FreeNode(TTreeNode* node) {
  for (TTreeNode* child : node->FChildren) FreeNode(child);
  Free(node);
}

TTreeNode* TTreeNodes::Insert(TTreeNode* parent, std::size_t index, std::string_view text, void* data) {
  TTreeNode* node = New<TTreeNode>(this);
  // The fields are set directly, before the node is linked, so that a single NodesChanged covers
  // the whole insertion.
  node->FText = text;
  node->FData = data;
  node->FParent = parent;
  parent->FChildren.insert(parent->FChildren.begin() + std::ptrdiff_t(index), node);
  FOwner->NodesChanged();
  return node;
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, std::string_view text, void* data) {
  TTreeNode* parent = sibling ? sibling->FParent : FRoot;
  return Insert(parent, parent->FChildren.size(), text, data);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, std::string_view text, void* data) {
  if (!parent) parent = FRoot;
  return Insert(parent, parent->FChildren.size(), text, data);
}

void TTreeNodes::Delete(TTreeNode* node) {
  // The heir of the selection is found while the links still stand: next sibling, else previous,
  // else parent. In A, B, C, deleting B offers C and deleting C offers B; an only child offers its
  // parent, and the last top-level node nil.
  TTreeNode* next = node->GetNextSibling();
  if (!next) next = node->GetPrevSibling();
  if (!next) next = node->Parent();
  // Must run before the node is unlinked and freed, because it walks up the parents to see which
  // state lies in the subtree.
  FOwner->NodeDeleting(node);
  auto& siblings = node->FParent->FChildren;
  siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  FreeNode(node);
  FOwner->NodeDeleted(next);
}

// The selection goes once, to nothing.
void TTreeNodes::Clear() {
  if (!GetFirstNode()) return;
  FOwner->NodeDeleting(nullptr);
  // FRoot's list holds freed pointers until it is cleared below; nothing may walk the tree in
  // between.
  for (TTreeNode* node : FRoot->FChildren) FreeNode(node);
  FRoot->FChildren.clear();
  FOwner->NodeDeleted(nullptr);
}

// Walks every node, collapsed ones included, so its cost grows with the tree.
std::int32_t TTreeNodes::Count() const {
  std::int32_t count = 0;
  for (TTreeNode* node = GetFirstNode(); node; node = node->GetNext()) ++count;
  return count;
}

TTreeNode* TTreeNodes::Item(std::int32_t index) const {
  // The index counts in pre-order over all levels, and each call walks from the start. A loop over
  // GetNext is far cheaper than one over Item. A negative index starts at nil and raises the same
  // error as one that is too large.
  TTreeNode* node = index >= 0 ? GetFirstNode() : nullptr;
  for (std::int32_t i = 0; node && i < index; ++i) node = node->GetNext();
  if (!node) throw EListError(RTLConsts::SListIndexError, {index});
  return node;
}

TTreeNode* TTreeNodes::GetFirstNode() const { return FRoot->GetFirstChild(); }

void TTreeNodes::EndUpdate() {
  // Nested updates count down and only the outermost one lays out; a call without an open update
  // is ignored.
  if (FUpdateCount > 0 && --FUpdateCount == 0) FOwner->NodesChanged();
}

// -- TTreeView: properties and selection

const TPublished& TTreeView::Published() noexcept {
  // The defaults for Color and TabStop are the values the constructor sets, so the two places must
  // change together.
  static constexpr TPropInfo properties[] = {
      Prop<&TTreeView::Align, &TTreeView::SetAlign>("Align").Default(alNone),
      Prop<&TTreeView::Color, &TTreeView::SetColor>("Color").Default(clWindow),
      Prop<&TTreeView::DragMode, &TTreeView::SetDragMode>("DragMode").Default(dmManual),
      Prop<&TTreeView::Enabled, &TTreeView::SetEnabled>("Enabled").Default(true),
      Prop<&TTreeView::HideSelection, &TTreeView::SetHideSelection>("HideSelection").Default(true),
      Prop<&TTreeView::Indent, &TTreeView::SetIndent>("Indent").Default(19),
      Prop<&TTreeView::ReadOnly, &TTreeView::SetReadOnly>("ReadOnly").Default(false),
      Prop<&TTreeView::ShowButtons, &TTreeView::SetShowButtons>("ShowButtons").Default(true),
      Prop<&TTreeView::ShowLines, &TTreeView::SetShowLines>("ShowLines").Default(true),
      Prop<&TTreeView::ShowRoot, &TTreeView::SetShowRoot>("ShowRoot").Default(true),
      Prop<&TTreeView::TabStop, &TTreeView::SetTabStop>("TabStop").Default(true),
      Prop<&TTreeView::Visible, &TTreeView::SetVisible>("Visible").Default(true),
      Prop<&TTreeView::OnChange, &TTreeView::SetOnChange>("OnChange"),
      Prop<&TTreeView::OnChanging, &TTreeView::SetOnChanging>("OnChanging"),
      Prop<&TTreeView::OnClick, &TTreeView::SetOnClick>("OnClick"),
      Prop<&TTreeView::OnDblClick, &TTreeView::SetOnDblClick>("OnDblClick"),
      Prop<&TTreeView::OnDragDrop, &TTreeView::SetOnDragDrop>("OnDragDrop"),
      Prop<&TTreeView::OnDragOver, &TTreeView::SetOnDragOver>("OnDragOver"),
      Prop<&TTreeView::OnEdited, &TTreeView::SetOnEdited>("OnEdited"),
      Prop<&TTreeView::OnEditing, &TTreeView::SetOnEditing>("OnEditing"),
      Prop<&TTreeView::OnEnter, &TTreeView::SetOnEnter>("OnEnter"),
      Prop<&TTreeView::OnExit, &TTreeView::SetOnExit>("OnExit"),
      Prop<&TTreeView::OnKeyDown, &TTreeView::SetOnKeyDown>("OnKeyDown"),
      Prop<&TTreeView::OnMouseDown, &TTreeView::SetOnMouseDown>("OnMouseDown"),
      Prop<&TTreeView::OnMouseUp, &TTreeView::SetOnMouseUp>("OnMouseUp"),
  };
  static constexpr TPublished published{properties};
  return published;
}

TTreeView::TTreeView(TComponent* owner)
    : TCustomControl(owner), FItems(NewOwned<TTreeNodes>(this)), FScrollBar(this) {
  FColor = clWindow;
  // Paint fills the whole client area itself, so the background needs no separate erasing.
  FControlStyle.Include(csOpaque);
  FScrollBar.SetOnChange(Method<&TTreeView::Scrolled>(this));
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
}

// The editor goes with the owned components: editing ends first, silently.
void TTreeView::Destroy() {
  // EndEdit tests FEditNode before it touches FEditor, so a focus change while the editor is being
  // destroyed finds nothing to end and fires no OnEdited.
  FEditNode = nullptr;
  inherited::Destroy();
}

// The label editor is a child window the tree must not paint over.
void TTreeView::CreateParams(TCreateParams& params) {
  inherited::CreateParams(params);
  params.Style |= WS_CLIPCHILDREN;
}

void TTreeView::SetIndent(std::int32_t value) {
  if (FIndent == value) return;
  FIndent = value;
  // Indent moves labels only sideways. The number and height of the rows stay, so a repaint is
  // enough without Layout; the same holds for the four setters below.
  Invalidate();
}

void TTreeView::SetShowLines(bool value) {
  if (FShowLines == value) return;
  FShowLines = value;
  Invalidate();
}

void TTreeView::SetShowButtons(bool value) {
  if (FShowButtons == value) return;
  FShowButtons = value;
  Invalidate();
}

void TTreeView::SetShowRoot(bool value) {
  if (FShowRoot == value) return;
  FShowRoot = value;
  Invalidate();
}

void TTreeView::SetHideSelection(bool value) {
  if (FHideSelection == value) return;
  FHideSelection = value;
  Invalidate();
}

void TTreeView::SetSelected(TTreeNode* value) { ChangeSelection(value); }

// The selected node is shown: its collapsed parents open, also when it is
// selected again after it moved under one.
bool TTreeView::ChangeSelection(TTreeNode* value) {
  // Returns false only when OnChanging refuses. Selecting the current node again raises no events,
  // but still opens its parents and scrolls to it if one of them was closed.
  const bool changed = value != FSelected;
  if (changed) {
    bool allow = true;
    if (FOnChanging) FOnChanging(this, value, allow);
    if (!allow) return false;
    FSelected = value;
  }
  bool opened = false;
  if (value) {
    for (TTreeNode* p = value->Parent(); p; p = p->Parent()) {
      opened = opened || !p->FExpanded;
      // Set directly rather than through Expand, which would lay out the tree once for each level.
      p->FExpanded = true;
    }
  }
  if (!changed && !opened) return true;
  // ScrollIntoView lays out first, so the scroll range already counts the rows opened above.
  if (value) ScrollIntoView(value);
  NodesChanged();
  // Fires last, when the selection, layout and scroll position are settled and the handler may use
  // them.
  if (changed && FOnChange) FOnChange(this, value);
  return true;
}

void TTreeView::NodesChanged() {
  // Skipped during an update; EndUpdate makes one call for all the changes.
  if (FItems->Updating()) return;
  Layout();
  Invalidate();
}

// Whatever of the tree's state lies in the going subtree (nil: all nodes)
// goes with it.
void TTreeView::NodeDeleting(TTreeNode* node) {
  auto inside = [node](const TTreeNode* n) { return n && (!node || n == node || n->HasAsParent(node)); };
  // Cancels rather than accepts, so OnEdited does not fire for a node about to go and its text
  // stays.
  if (inside(FEditNode)) EndEdit(true);
  if (inside(FDropTarget)) FDropTarget = nullptr;
  if (inside(FSelected)) {
    FSelected = nullptr;
    // Remembered for NodeDeleted, which can pass the selection on only once the subtree is gone.
    FSelectionDeleted = true;
  }
}

// A deleted selection passes to the node given, through the usual events;
// when they refuse it nothing stays selected, which is a change too.
void TTreeView::NodeDeleted(TTreeNode* next) {
  NodesChanged();
  // The flag is cleared before any event fires, so a handler that deletes another node starts
  // afresh.
  if (!std::exchange(FSelectionDeleted, false) || ComponentState().Contains(csDestroying)) return;
  if (!next || !ChangeSelection(next)) {
    if (FOnChange) FOnChange(this, FSelected);
  }
}

void TTreeView::NodeCollapsed(TTreeNode* node) {
  NodesChanged();
  // A selection below the collapsed node moves up to it. If OnChanging refuses, the selection
  // stays on a node without a row.
  if (FSelected && FSelected->HasAsParent(node)) ChangeSelection(node);
}

// -- geometry

TRect TTreeView::InsideBorder() const {
  TRect r = Rect(0, 0, Width(), Height());
  InflateRect(r, -kBorder, -kBorder);
  return r;
}

TRect TTreeView::InnerRect() const {
  TRect r = InsideBorder();
  // The scroll bar takes its width from the right side only while it is visible.
  if (FScrollBar.Visible()) r.Right = FScrollBar.BoundsRect().Left;
  return r;
}

// The position in the result is the row number that RowOf, GetNodeAt and Paint use. The list is
// valid until the next change to the tree.
std::vector<TTreeNode*> TTreeView::VisibleNodes() const {
  std::vector<TTreeNode*> nodes;
  for (TTreeNode* n = FItems->GetFirstNode(); n; n = n->GetNextVisible()) nodes.push_back(n);
  return nodes;
}

std::int32_t TTreeView::RowOf(const TTreeNode* node) const {
  // Without this test a hidden node would not be met in the walk, and the row count would be
  // returned as its row.
  if (!node || !node->IsVisible()) return -1;
  std::int32_t row = 0;
  for (TTreeNode* n = FItems->GetFirstNode(); n && n != node; n = n->GetNextVisible()) ++row;
  return row;
}

std::int32_t TTreeView::ItemHeight() {
  std::int32_t height = 0;
  Measuring([&height](TCanvas* canvas) { height = canvas->TextHeight("Wg"); });
  // The added room also keeps the height above zero, which PageRows and GetNodeAt need as they
  // divide by it.
  return height + kRowRoom;
}

std::int32_t TTreeView::TextWidth(std::string_view text) {
  std::int32_t width = 0;
  Measuring([text, &width](TCanvas* canvas) { width = canvas->TextWidth(text); });
  return width;
}

std::int32_t TTreeView::PageRows() {
  const TRect inner = InnerRect();
  // Counts whole rows only, and at least one. A tree 97 pixels high has 93 inside its border,
  // which at 16 pixels a row makes 5.
  return std::max<std::int32_t>(1, (inner.Bottom - inner.Top) / ItemHeight());
}

// Rows scrolled off the top get a smaller or negative value. With position 3 and 16-pixel rows,
// row 5 starts at 2 + 2 * 16 = 34.
std::int32_t TTreeView::RowTop(std::int32_t row) { return InnerRect().Top + (row - FScrollBar.Position()) * ItemHeight(); }

// The centre of the level column in front of the node's label.
std::int32_t TTreeView::ButtonCentre(const TTreeNode* node) const {
  const std::int32_t column = node->Level() + (FShowRoot ? 1 : 0);
  // With an indent of 19 and ShowRoot on, a level 0 node has its centre at 2 + 0 + 9 = 11 and its
  // label at 2 + 19 = 21; level 1 adds 19 to both. With ShowRoot off, a level 0 node has no
  // column, so callers test for that before they use the centre.
  return InnerRect().Left + (column - 1) * FIndent + FIndent / 2;
}

TRect TTreeView::LabelRectAt(const TTreeNode* node, std::int32_t top) {
  const std::int32_t column = node->Level() + (FShowRoot ? 1 : 0);
  const std::int32_t left = InnerRect().Left + column * FIndent;
  return Rect(left, top, left + TextWidth(node->Text()) + 2 * kLabelMargin, top + ItemHeight());
}

TTreeNode* TTreeView::GetNodeAt(std::int32_t x, std::int32_t y) {
  const TRect inner = InnerRect();
  if (!PtInRect(inner, Point(x, y))) return nullptr;
  // Any x within the row counts, not just the label. With position 3 and 16-pixel rows, y = 40
  // gives 3 + 38 / 16 = row 5.
  const std::int32_t row = FScrollBar.Position() + (y - inner.Top) / ItemHeight();
  const std::vector<TTreeNode*> nodes = VisibleNodes();
  return row < std::int32_t(nodes.size()) ? nodes[std::size_t(row)] : nullptr;
}

void TTreeView::ScrollIntoView(const TTreeNode* node) {
  const std::int32_t row = RowOf(node);
  if (row < 0) return;
  // The range must count rows that have just been opened, or the new position could lie beyond the
  // old range.
  Layout();
  const std::int32_t page = PageRows();
  const std::int32_t top = FScrollBar.Position();
  if (row < top) FScrollBar.SetPosition(row);
  // Scrolls just far enough to make the row the last full one. With 5 rows to a page, row 7 gives
  // position 3, which shows rows 3 to 7.
  if (row >= top + page) FScrollBar.SetPosition(row - page + 1);
  Invalidate();
}

void TTreeView::Layout() {
  // The bar gets the area inside the border, not InnerRect, which itself depends on where the bar
  // is.
  FScrollBar.SetArea(InsideBorder());
  FScrollBar.SetRange(std::int32_t(VisibleNodes().size()), PageRows());
}

// The rows moved under the label editor: editing ends.
void TTreeView::Scrolled(std::int32_t) {
  EndEdit(false);
  Invalidate();
}

// -- keys

void TTreeView::MoveSelectionBy(std::int32_t rows) {
  const std::vector<TTreeNode*> nodes = VisibleNodes();
  if (nodes.empty()) return;
  const std::int32_t last = std::int32_t(nodes.size()) - 1;
  const std::int32_t row = FSelected ? RowOf(FSelected) : 0;
  // Without a selection, whatever the step, the first row is chosen. Clamping lets Home and End
  // pass the full row count: from row 3 of 10, a step of 10 stops at row 9.
  const std::int32_t target = FSelected ? std::clamp(row + rows, 0, last) : 0;
  ChangeSelection(nodes[std::size_t(target)]);
}

// One press closes an open node and the next goes to its parent; ArrowRight mirrors this by
// opening first and then entering the first child.
void TTreeView::ArrowLeft() {
  if (!FSelected) return;
  if (FSelected->Expanded()) {
    FSelected->Collapse(false);
  } else if (TTreeNode* parent = FSelected->Parent()) {
    ChangeSelection(parent);
  }
}

void TTreeView::ArrowRight() {
  if (!FSelected || !FSelected->HasChildren()) return;
  if (!FSelected->Expanded()) {
    FSelected->Expand(false);
  } else {
    ChangeSelection(FSelected->GetFirstChild());
  }
}

void TTreeView::KeyDown(WORD& key, TShiftState shift) {
  // Runs first so that a handler may change the key; one set to 0 falls through to the default
  // case below.
  inherited::KeyDown(key, shift);
  const std::int32_t all = std::int32_t(VisibleNodes().size());
  // A page step is one row short of a page, so one row of the old view stays in sight.
  const std::int32_t page = std::max(1, PageRows() - 1);
  switch (key) {
    case VK_UP: MoveSelectionBy(-1); break;
    case VK_DOWN: MoveSelectionBy(1); break;
    case VK_PRIOR: MoveSelectionBy(-page); break;
    case VK_NEXT: MoveSelectionBy(page); break;
    case VK_HOME: MoveSelectionBy(-all); break;
    case VK_END: MoveSelectionBy(all); break;
    case VK_LEFT: ArrowLeft(); break;
    case VK_RIGHT: ArrowRight(); break;
    case VK_ADD:
      if (FSelected) FSelected->Expand(false);
      break;
    case VK_SUBTRACT:
      if (FSelected) FSelected->Collapse(false);
      break;
    case VK_ESCAPE:
      if (FDragging) StopDrag();
      break;
    case VK_F2: EditText(FSelected); break;
    default: return;
  }
  // A key the tree handled drops an edit still waiting for its timer, since the selection may have
  // moved. Other keys return above and leave it running.
  StopEditTimer();
}

void TTreeView::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_GETDLGCODE: message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS; return;
    // Escape is claimed only while a drag can be cancelled; at other times it stays free for the
    // form.
    case CM_WANTSPECIALKEY: message.Result = FDragging && message.WParam == VK_ESCAPE ? 1 : 0; return;
    case WM_TIMER:
      if (message.WParam != kEditTimer) break;
      // Windows timers repeat, so this one is stopped at its first tick.
      StopEditTimer();
      EditText(FSelected);
      return;
    case WM_CANCELMODE: StopDrag(); break;
    case WM_KILLFOCUS:
    // PaintLabel picks its colours by focus, so both gaining and losing it need a repaint.
    case WM_SETFOCUS: Invalidate(); break;
    case WM_MOUSEWHEEL:
      // The wheel distance is the signed high word: 0xFF88 must be read as -120, not as 65416.
      FScrollBar.Wheel(std::int16_t(message.WParam >> 16));
      message.Result = 0;
      return;
    case WM_SIZE: Layout(); break;
    default: break;
  }
  inherited::Dispatch(message);
}

// -- mouse

void TTreeView::MouseDown(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    // Read before SetFocus, so the click that brings the focus to the tree does not also start
    // editing.
    const bool hadFocus = Focused();
    if (CanFocus() && !hadFocus) SetFocus();
    // The second press of a double click lands here and stops the edit that the first release
    // scheduled.
    StopEditTimer();
    TTreeNode* node = FScrollBar.MouseDown(Point(x, y)) ? nullptr : GetNodeAt(x, y);
    const std::int32_t centre = node ? ButtonCentre(node) : 0;
    // The hit area is the full row height and half an indent to each side, 9 pixels at an indent
    // of 19, which is wider than the box drawn.
    const bool onButton = node && FShowButtons && node->HasChildren() && node->Level() + (FShowRoot ? 1 : 0) > 0 &&
                          std::abs(x - centre) <= FIndent / 2;
    const bool onLabel = node && PtInRect(LabelRect(node), Point(x, y));
    if (onButton || (onLabel && shift.Contains(ssDouble))) {
      node->SetExpanded(!node->Expanded());
    } else if (onLabel) {
      // Must be read before ChangeSelection: only a click on a label that was already selected may
      // lead to editing.
      const bool wasSelected = hadFocus && node == FSelected;
      ChangeSelection(node);
      FEditPending = wasSelected && !FReadOnly;
      // The selection is tested again because OnChanging may have refused the node; then no drag
      // is armed.
      FDragPending = FDragMode == dmAutomatic && node == FSelected;
      FPressAt = Point(x, y);
    }
  }
  inherited::MouseDown(button, shift, x, y);
}

void TTreeView::MouseMove(TShiftState shift, std::int32_t x, std::int32_t y) {
  // Moves the scroll bar takes for itself must not start or continue a drag.
  if (FScrollBar.MouseMove(Point(x, y))) {
    inherited::MouseMove(shift, x, y);
    return;
  }
  if (FDragPending && !FDragging &&
      (std::abs(x - FPressAt.X) > kDragThreshold || std::abs(y - FPressAt.Y) > kDragThreshold)) {
    // The distance must exceed the threshold on one axis: from x = 10, a move to 14 is still a
    // click and one to 15 a drag. The drag then drops the pending edit.
    FDragging = true;
    FEditPending = false;
  }
  if (FDragging) DragMoveTo(x, y);
  inherited::MouseMove(shift, x, y);
}

void TTreeView::MouseUp(TMouseButton button, TShiftState shift, std::int32_t x, std::int32_t y) {
  if (button == mbLeft) {
    FScrollBar.MouseUp(Point(x, y));
    if (FDragging) {
      DragRelease(x, y);
    } else if (std::exchange(FEditPending, false)) {
      // Editing waits for the double-click time after the release, so a second press can still
      // stop it.
      StartEditTimer();
    }
    FDragPending = false;
  }
  inherited::MouseUp(button, shift, x, y);
}

void TTreeView::StartEditTimer() {
  if (HandleAllocated()) SetTimer(Handle(), kEditTimer, kDoubleClickTime, nullptr);
}

void TTreeView::StopEditTimer() {
  FEditPending = false;
  if (HandleAllocated()) KillTimer(Handle(), kEditTimer);
}

// -- dragging

void TTreeView::DragMoveTo(std::int32_t x, std::int32_t y) {
  const bool inside = PtInRect(ClientRect(), Point(x, y));
  // Outside the tree the handler hears of the leave once; further moves are ignored until the
  // mouse returns.
  if (!inside && !FDragInside) return;
  const TDragState state = !inside ? dsDragLeave : FDragInside ? dsDragMove : dsDragEnter;
  FDragInside = inside;
  // Without an OnDragOver handler nothing is accepted; with one, acceptance is assumed until the
  // handler says no.
  bool accept = bool(FOnDragOver);
  if (FOnDragOver) FOnDragOver(this, this, x, y, state, accept);
  FDragAccepted = inside && accept;
  // May be nil although the drag is accepted, for example below the last row; a release there
  // still raises OnDragDrop.
  TTreeNode* target = FDragAccepted ? GetNodeAt(x, y) : nullptr;
  if (target != FDropTarget) {
    FDropTarget = target;
    Invalidate();
  }
}

void TTreeView::DragRelease(std::int32_t x, std::int32_t y) {
  // Read before StopDrag clears both flags. The drag is over when OnDragDrop runs, so its handler
  // finds DropTarget nil and must work from the point.
  const bool drop = FDragAccepted && FDragInside;
  StopDrag();
  if (drop && FOnDragDrop) FOnDragDrop(this, this, x, y);
}

void TTreeView::StopDrag() {
  const bool wasDragging = std::exchange(FDragging, false);
  FDragPending = false;
  FDragInside = false;
  FDragAccepted = false;
  if (FDropTarget) Invalidate();
  FDropTarget = nullptr;
  // Only a real drag gives up the mouse capture. This method also runs when no drag is on, for
  // example on WM_CANCELMODE.
  if (wasDragging) SetMouseCapture(false);
}

// -- editing labels

bool TTreeView::EditText(TTreeNode* node) {
  if (!node || FReadOnly) return false;
  // An edit of another label is accepted first. Scrolling comes next, before the label's rectangle
  // is measured, as the editor is placed by client coordinates.
  EndEdit(false);
  ScrollIntoView(node);
  bool allow = true;
  if (FOnEditing) FOnEditing(this, node, allow);
  if (!allow) return false;
  // Made at the first edit, owned by the tree and reused later. It is hidden before it gets its
  // parent, so it does not show up before it is placed.
  if (!FEditor) {
    FEditor = New<TTreeEdit>(this);
    FEditor->SetVisible(false);
    FEditor->SetAutoSize(false);
    FEditor->SetBorderStyle(bsNone);
    FEditor->SetParent(this);
  }
  const TRect r = LabelRect(node);
  // Leaves room to type: two indents past the label, at least three in all, cut at the inner edge.
  // With an indent of 19, a label from 21 to 71 gets an editor up to 109, and one from 21 to 31 up
  // to 78.
  const std::int32_t right = std::min(InnerRect().Right, std::max(r.Right + 2 * FIndent, r.Left + 3 * FIndent));
  FEditor->SetBounds(r.Left, r.Top, right - r.Left, r.Bottom - r.Top);
  FEditor->SetText(node->Text());
  FEditNode = node;
  FEditor->Show();
  FEditor->SetFocus();
  FEditor->SelectAll();
  return true;
}

// OnEdited sees the editor's text and may change what the node takes.
void TTreeView::EndEdit(bool cancel) {
  // Cleared first because moving the focus below makes the editor call EndEdit(false) again. That
  // call must find nothing, or Escape would be turned into an accepted edit.
  TTreeNode* node = std::exchange(FEditNode, nullptr);
  if (!node) return;
  std::string text = FEditor->Text();
  // The focus goes back to the tree only if the editor still has it; when the user has moved to
  // another control it stays there.
  if (FEditor->Focused() && CanFocus()) SetFocus();
  FEditor->Hide();
  if (cancel) return;
  if (FOnEdited) FOnEdited(this, node, text);
  node->SetText(text);
}

// -- painting

void TTreeView::Paint() {
  TCanvas* canvas = Canvas();
  TRect client = ClientRect();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  canvas->FillRect(client);
  DrawEdge(canvas->Handle(), &client, EDGE_SUNKEN, BF_RECT);
  FScrollBar.Paint(canvas);
  const TRect inner = InnerRect();
  // Narrowed only after the border and scroll bar are drawn, as both lie outside this area. It
  // cuts off long labels and the last partial row.
  IntersectClipRect(canvas->Handle(), inner.Left, inner.Top, inner.Right, inner.Bottom);
  const std::vector<TTreeNode*> nodes = VisibleNodes();
  for (std::size_t row = std::size_t(FScrollBar.Position()); row < nodes.size(); ++row) {
    const std::int32_t top = RowTop(std::int32_t(row));
    if (top >= inner.Bottom) break;
    PaintRow(nodes[row], top);
  }
}

void TTreeView::PaintRow(TTreeNode* node, std::int32_t top) {
  const bool hasColumn = node->Level() + (FShowRoot ? 1 : 0) > 0;
  // Lines come first so that the button covers their crossing and the label covers the end of the
  // branch.
  if (FShowLines && hasColumn) PaintLines(node, top);
  if (FShowButtons && hasColumn && node->HasChildren()) PaintButton(node, top);
  PaintLabel(node, top);
}

// Dots on every other pixel, in step across rows and levels.
void TTreeView::DottedLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  HDC dc = Canvas()->Handle();
  HBRUSH brush = GetSysColorBrush(COLOR_BTNSHADOW);
  for (std::int32_t y = y1; y <= y2; ++y) {
    for (std::int32_t x = x1; x <= x2; ++x) {
      // Tests absolute coordinates, not the distance from the start, so pieces drawn for different
      // rows join without a break in the pattern. Both ends of the line are included.
      if ((x + y) % 2 != 0) continue;
      const TRect dot = Rect(x, y, x + 1, y + 1);
      FillRect(dc, &dot, brush);
    }
  }
}

// The node's branch from above and on to its next sibling, and the
// lines of the parents that have siblings still to come.
void TTreeView::PaintLines(const TTreeNode* node, std::int32_t top) {
  const std::int32_t height = ItemHeight();
  // DottedLine includes its last pixel, so the row ends one above the top of the next.
  const std::int32_t bottom = top + height - 1;
  const std::int32_t middle = top + height / 2;
  const std::int32_t centre = ButtonCentre(node);
  // With an indent of 19 and a centre at 11, this runs to 11 + 9 + 2 = 22, just past the label's
  // left edge at 21.
  DottedLine(centre, middle, centre + FIndent / 2 + kLabelMargin, middle);
  // The first top-level node has nothing above it to join, so its line starts at the middle.
  if (node->GetPrevSibling() || node->Parent()) DottedLine(centre, top, centre, middle);
  if (node->GetNextSibling()) DottedLine(centre, middle, centre, bottom);
  for (TTreeNode* p = node->Parent(); p; p = p->Parent()) {
    // A top-level parent has no column when ShowRoot is off, so no line is drawn for it.
    if (p->Level() + (FShowRoot ? 1 : 0) > 0 && p->GetNextSibling()) {
      DottedLine(ButtonCentre(p), top, ButtonCentre(p), bottom);
    }
  }
}

// A 9x9 box in the shadow colour with a minus, and a plus while collapsed.
void TTreeView::PaintButton(const TTreeNode* node, std::int32_t top) {
  HDC dc = Canvas()->Handle();
  const std::int32_t x = ButtonCentre(node);
  // The same middle as in PaintLines, so the branch meets the centre of the box.
  const std::int32_t y = top + ItemHeight() / 2;
  // Right and bottom edges are exclusive, hence the extra 1: from x - 4 to x + 5 makes 9 pixels.
  const TRect box = Rect(x - kButtonHalf, y - kButtonHalf, x + kButtonHalf + 1, y + kButtonHalf + 1);
  FillRect(dc, &box, GetSysColorBrush(COLOR_WINDOW));
  FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
  HBRUSH sign = GetSysColorBrush(COLOR_WINDOWTEXT);
  const TRect minus = Rect(x - kSignHalf, y, x + kSignHalf + 1, y + 1);
  FillRect(dc, &minus, sign);
  if (node->Expanded()) return;
  const TRect bar = Rect(x, y - kSignHalf, x + 1, y + kSignHalf + 1);
  FillRect(dc, &bar, sign);
}

// The drop target and the focused tree's selection in the highlight
// colours; the selection of an unfocused tree in the button face unless
// it is hidden.
void TTreeView::PaintLabel(TTreeNode* node, std::int32_t top) {
  TCanvas* canvas = Canvas();
  const TRect r = LabelRectAt(node, top);
  const bool selected = node == FSelected;
  TColor back = Color();
  TColor text = Enabled() ? clWindowText : clGrayText;
  if (node == FDropTarget || (selected && Focused())) {
    back = clHighlight;
    text = clHighlightText;
  } else if (selected && !FHideSelection) {
    back = clBtnFace;
  }
  canvas->Brush()->SetColor(back);
  canvas->Font()->SetColor(text);
  // Centres the text in the room ItemHeight adds: with a text height of 13 and a row of 16, it
  // starts 1 pixel down.
  const std::int32_t textTop = r.Top + (r.Bottom - r.Top - canvas->TextHeight("Wg")) / 2;
  canvas->TextRect(r, r.Left + kLabelMargin, textTop, node->Text());
  // Drawn last, since TextRect would paint over it.
  if (selected && Focused()) DrawFocusRect(canvas->Handle(), &r);
}
