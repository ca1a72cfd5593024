// The welcome screen's buttons with a target: a text of the library's string
// table (the string with the button's control ID), with the installation
// disk's folder put in place of "%s".
#pragma once

#include "CString.h"
#include "WelcomeCtrl.h"

// The install button; the base of the buttons with a target.
class CExecuteButton : public CWelcomeButton {
  DECLARE_DYNCREATE(CExecuteButton)

 public:
  bool Create(UINT id, int x, int y, CWnd* parent) override;
  void OnClicked() override;

  // What the shell is asked to do with the target.
  virtual const char* GetVerb() const { return nullptr; }
  virtual const char* GetFile() const { return m_target; }
  virtual const char* GetParameters() const { return nullptr; }
  virtual const char* GetDirectory() const { return nullptr; }

  const char* GetTarget() const { return m_target; }

 protected:
  // Finds the target on first use; false when it stays empty.
  bool ResolveTarget();
  // Asks the shell to perform the verb on the target; a failure is shown in
  // a message box.
  void Launch();

  CString m_target;
};

// Opens a document or a web address.
class CMediaButton : public CExecuteButton {
  DECLARE_DYNCREATE(CMediaButton)

 public:
  const char* GetVerb() const override { return "open"; }
  void OnClicked() override { Launch(); }
};

// Performs the action its target names ("done": leave the welcome screen).
class CActionButton : public CExecuteButton {
  DECLARE_DYNCREATE(CActionButton)

 public:
  void OnClicked() override;
};

// Opens a folder in the shell's explorer.
class CExploreButton : public CExecuteButton {
  DECLARE_DYNCREATE(CExploreButton)

 public:
  bool Create(UINT id, int x, int y, CWnd* parent) override;
  const char* GetVerb() const override { return "explore"; }
  void OnClicked() override { Launch(); }
};
