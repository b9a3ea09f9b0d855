#pragma once
// The object model: TObject, class references with virtual constructors, the
// two-phase life of every object, and the registry of classes by name.
//
//   class TShape : public TObject {
//     QK_CLASS(TShape, TObject)
//   public:
//     TShape() = default;
//   protected:
//     ~TShape() override = default;   // objects die through Free
//   };
//
//   TShape* s = New<TShape>();        // constructor, then AfterConstruction
//   Free(s);                          // BeforeDestruction, then destructor
//
// Objects live on the heap and are freed by their owner through Free (nil is
// fine). C++ does not dispatch to overrides from constructors and destructors,
// so work that must reach the most derived class goes into AfterConstruction
// and BeforeDestruction, which New and Free call with the object complete.

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

class TObject;
class TMetaClass;
struct TPublished;

// A class reference (the class of TObject): the identity of a class.
using TClass = const TMetaClass*;

// The parameter list of a family of virtual constructors. TObject's is empty;
// a class that starts a family with other parameters (a component takes its
// owner) declares its own TCreateArgs, and its descendants inherit it.
template <class... P>
struct TConstructorArgs {};

namespace qk_detail {
template <class Args>
struct TFactory;
template <class... P>
struct TFactory<TConstructorArgs<P...>> {
  using Fn = TObject* (*)(P...);
  template <class C>
  static TObject* Make(P... args);
  template <class C>
  static constexpr Fn For() {
    // Checked with a new-expression: is_constructible would also demand the
    // public destructor that these classes do not have.
    if constexpr (!std::is_abstract_v<C> && requires { new C(std::declval<P>()...); }) {
      return &Make<C>;
    } else {
      return nullptr;
    }
  }
};
}  // namespace qk_detail

// One record per class: its name, its parent and its virtual constructor.
class TMetaClass {
public:
  template <class C, class Parent>
  static TMetaClass Make(std::string_view name) {
    using Args = typename C::TCreateArgs;
    auto factory = qk_detail::TFactory<Args>::template For<C>();
    TPublishedFn published = nullptr;
    if constexpr (std::is_same_v<typename C::TPublishedClass, C>) published = &C::Published;
    return TMetaClass(name, Parent::StaticClass(), reinterpret_cast<TErasedFn>(factory), typeid(Args), published);
  }

  std::string_view ClassName() const noexcept { return FName; }
  TClass ClassParent() const noexcept { return FParent; }
  bool InheritsFrom(TClass ancestor) const noexcept;
  bool ClassNameIs(std::string_view name) const noexcept;  // without regard to case
  // The class's own published table (not its parents'); nil when it has none.
  const TPublished* Published() const noexcept { return FPublished ? &FPublished() : nullptr; }

  // Runs the class's virtual constructor. Args must be the parameter list of
  // the class's constructor family; an abstract class, or one without such a
  // constructor, raises EAbstractError.
  template <class Args, class... P>
  TObject* CreateInstance(P&&... args) const {
    using Fn = typename qk_detail::TFactory<Args>::Fn;
    return reinterpret_cast<Fn>(CheckedFactory(typeid(Args)))(std::forward<P>(args)...);
  }

private:
  using TErasedFn = void (*)();
  using TPublishedFn = const TPublished& (*)() noexcept;
  TMetaClass(std::string_view name, TClass parent, TErasedFn factory, const std::type_info& args,
             TPublishedFn published)
      : FName(name), FParent(parent), FFactory(factory), FArgs(&args), FPublished(published) {}
  TErasedFn CheckedFactory(const std::type_info& args) const;

  std::string_view FName;
  TClass FParent;
  TErasedFn FFactory;
  const std::type_info* FArgs;
  TPublishedFn FPublished;

  friend class TObject;
};

// Declares that a class has a published table of its own (properties,
// methods, fields), defined as `const TPublished& TFoo::Published() noexcept`;
// see TypInfo.h. Goes after QK_CLASS.
#define QK_PUBLISHED                                \
public:                                             \
  using TPublishedClass = TSelf;                    \
  static const TPublished& Published() noexcept;    \
                                                    \
private:

// Declares a class's identity; the first line of every class body.
#define QK_CLASS(Class, Parent)                                                      \
public:                                                                               \
  using inherited = Parent;                                                           \
  using TSelf = Class;                                                                \
  static TClass StaticClass() noexcept {                                              \
    static_assert(std::is_base_of_v<Parent, Class>, #Class " must derive from " #Parent); \
    static_assert(std::is_same_v<typename Parent::TSelf, Parent>, #Parent " lacks QK_CLASS"); \
    static const TMetaClass meta = TMetaClass::Make<Class, Parent>(#Class);           \
    return &meta;                                                                     \
  }                                                                                   \
  TClass ClassType() const noexcept override { return StaticClass(); }                \
                                                                                      \
private:

class TObject {
public:
  using TCreateArgs = TConstructorArgs<>;
  using TSelf = TObject;
  using TPublishedClass = TObject;  // QK_PUBLISHED names the class that has a table

  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  static TClass StaticClass() noexcept;
  virtual TClass ClassType() const noexcept { return StaticClass(); }
  std::string_view ClassName() const noexcept { return ClassType()->ClassName(); }
  TClass ClassParent() const noexcept { return ClassType()->ClassParent(); }
  bool InheritsFrom(TClass ancestor) const noexcept { return ClassType()->InheritsFrom(ancestor); }
  bool ClassNameIs(std::string_view name) const noexcept { return ClassType()->ClassNameIs(name); }

  // Called by New once the object is complete, and by Free before it goes.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

protected:
  virtual ~TObject() = default;

private:
  static void Destroy(TObject* object) noexcept { delete object; }

  template <class T, class... A>
  friend T* New(A&&... args);
  friend void Free(TObject* object);
};

// Makes an object: its constructor, then AfterConstruction. Should
// AfterConstruction raise, the object is freed again before the exception
// goes on; should the constructor raise, C++ has already undone the parts
// that were built, so their destructors must cope with a half-made object.
template <class T, class... A>
T* New(A&&... args) {
  static_assert(std::is_same_v<typename T::TSelf, T>, "the class lacks QK_CLASS");
  static_assert(!std::is_destructible_v<T>, "the destructor must be protected: objects die through Free");
  T* object = new T(std::forward<A>(args)...);
  try {
    object->AfterConstruction();
  } catch (...) {
    Free(object);
    throw;
  }
  return object;
}

// Frees an object (nil does nothing): BeforeDestruction, then the destructor.
inline void Free(TObject* object) {
  if (object) {
    object->BeforeDestruction();
    TObject::Destroy(object);
  }
}

// Frees an object and clears the reference first, so that nothing can reach
// the object while it is being destroyed.
template <class T>
void FreeAndNil(T*& object) {
  T* old = object;
  object = nullptr;
  Free(old);
}

// An owning reference: frees its object when it goes, as an owner must.
struct TFreeObject {
  void operator()(TObject* object) const { Free(object); }
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeObject>;

template <class T, class... A>
TOwned<T> NewOwned(A&&... args) {
  return TOwned<T>(New<T>(std::forward<A>(args)...));
}

[[noreturn]] void RaiseInvalidCast();
[[noreturn]] void RaiseNilClass();

// A class reference restricted to T and its descendants ("class of T"), with
// T's virtual constructor: TClassOf<TShape> c = ClassOf<TSquare>(); c.Create().
template <class T>
class TClassOf {
public:
  constexpr TClassOf() noexcept = default;
  constexpr TClassOf(std::nullptr_t) noexcept {}
  template <class D>
    requires std::derived_from<D, T>
  constexpr TClassOf(TClassOf<D> other) noexcept : FMeta(other.Meta()) {}

  // The reference for any class, checked to descend from T (EInvalidCast).
  static TClassOf Cast(TClass meta);

  constexpr TClass Meta() const noexcept { return FMeta; }
  constexpr operator TClass() const noexcept { return FMeta; }
  constexpr explicit operator bool() const noexcept { return FMeta != nullptr; }
  const TMetaClass* operator->() const noexcept { return FMeta; }
  friend constexpr bool operator==(TClassOf, TClassOf) = default;
  friend constexpr bool operator==(TClassOf a, std::nullptr_t) noexcept { return !a.FMeta; }

  // Runs the virtual constructor; a nil reference raises EAccessViolation.
  template <class... P>
  T* Create(P&&... args) const {
    if (!FMeta) RaiseNilClass();
    return static_cast<T*>(FMeta->CreateInstance<typename T::TCreateArgs>(std::forward<P>(args)...));
  }

private:
  constexpr explicit TClassOf(TClass meta) noexcept : FMeta(meta) {}
  TClass FMeta = nullptr;

  template <class U>
  friend TClassOf<U> ClassOf() noexcept;
  template <class U>
  friend class TClassOf;
};

template <class T>
TClassOf<T> ClassOf() noexcept {
  return TClassOf<T>(T::StaticClass());
}

template <class T>
TClassOf<T> TClassOf<T>::Cast(TClass meta) {
  if (meta && !meta->InheritsFrom(T::StaticClass())) RaiseInvalidCast();
  return TClassOf<T>(meta);
}

// The "is" and "as" of the original: a test, and a cast that raises
// EInvalidCast for an object of another class. Both accept nil.
template <class T>
bool Is(const TObject* object) noexcept {
  return dynamic_cast<const T*>(object) != nullptr;
}

template <class T>
T* As(TObject* object) {
  if (!object) return nullptr;
  if (T* cast = dynamic_cast<T*>(object)) return cast;
  RaiseInvalidCast();
}

template <class T>
const T* As(const TObject* object) {
  return As<T>(const_cast<TObject*>(object));
}

template <class T>
T* As(std::nullptr_t) noexcept {
  return nullptr;
}

namespace qk_detail {
template <class... P>
template <class C>
TObject* TFactory<TConstructorArgs<P...>>::Make(P... args) {
  return New<C>(std::forward<P>(args)...);
}
}  // namespace qk_detail

// The registry of classes by name, which streams use to make objects from the
// class names they read. Names compare without regard to case; registering a
// class again does nothing, another class of a registered name raises
// EFilerError.
void RegisterClass(TClass aClass);
void RegisterClasses(std::initializer_list<TClass> classes);
void UnRegisterClass(TClass aClass);
TClass GetClass(std::string_view name);   // nil when no class of that name is registered
TClass FindClass(std::string_view name);  // raises EClassNotFound instead
// The registered classes, in the order they were registered.
std::vector<TClass> RegisteredClasses();
