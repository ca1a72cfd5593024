// The library's root class and its runtime-class records: every window class
// of the welcome screen can be told by its record and made from it.
#pragma once

class CObject;

// One record per class: its name, its base's record and, for a class that can
// be made by name, the function that makes one.
struct CRuntimeClass {
  const char* m_lpszClassName;
  CObject* (*m_pfnCreateObject)();
  const CRuntimeClass* m_pBaseClass;

  // A new object of the class; nullptr when the class cannot be made this way
  // or there is no memory.
  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  bool IsKindOf(const CRuntimeClass* cls) const;

  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
};

#define RUNTIME_CLASS(name) (&name::class##name)

// In the class body: the class has a record and can be made from it.
#define DECLARE_DYNCREATE(name)                          \
 public:                                                 \
  static const CRuntimeClass class##name;                \
  const CRuntimeClass* GetRuntimeClass() const override; \
  static CObject* CreateObject();

// In one source file.
#define IMPLEMENT_DYNCREATE(name, base)                                              \
  CObject* name::CreateObject() { return new (std::nothrow) name; }                  \
  const CRuntimeClass name::class##name = {#name, &name::CreateObject, RUNTIME_CLASS(base)}; \
  const CRuntimeClass* name::GetRuntimeClass() const { return RUNTIME_CLASS(name); }

// A class with a record that cannot be made by name (an abstract base).
#define DECLARE_DYNAMIC(name)               \
 public:                                    \
  static const CRuntimeClass class##name;   \
  const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(name, base)                                                \
  const CRuntimeClass name::class##name = {#name, nullptr, RUNTIME_CLASS(base)};     \
  const CRuntimeClass* name::GetRuntimeClass() const { return RUNTIME_CLASS(name); }
