// The link from an object of the effect model (or a renderer) to the host of
// the current call. A null host is refused, so derived code never tests it.
#pragma once

class Host;

class HostDependent {
 public:
  // Throws 'nilP' when the host is null.
  explicit HostDependent(Host* host);
  virtual ~HostDependent();
  HostDependent(const HostDependent&) = default;
  HostDependent& operator=(const HostDependent&) = default;

  Host* GetHost() const { return mHost; }

 protected:
  HostDependent() : mHost(nullptr) {}
  // Replaces the host; a null host throws 'nilP' and changes nothing.
  virtual void SetHost(Host* host);

 private:
  Host* mHost;
};
