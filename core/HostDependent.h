// The link from an object of the effect model (or a renderer) to the host of
// the current call, seen through its render services (the object's graph
// reaches the whole host through ContextDependent). A null host is refused,
// so derived code never tests it.
#pragma once

class RenderServices;

class HostDependent {
 public:
  // Throws 'nilP' when the host is null.
  explicit HostDependent(RenderServices* host);
  virtual ~HostDependent();
  HostDependent(const HostDependent&) = default;
  HostDependent& operator=(const HostDependent&) = default;

  RenderServices* GetHost() const { return mHost; }

 protected:
  HostDependent() : mHost(nullptr) {}
  // Replaces the host; a null host throws 'nilP' and changes nothing.
  virtual void SetHost(RenderServices* host);

 private:
  RenderServices* mHost;
};
