// The unit of work of the worker pool: rendering code derives its line and
// band jobs from it. The pool (or the caller, when there is no pool) runs
// `Process` once per submission; the submitter owns the job.
#pragma once

class Job {
 public:
  virtual ~Job() = default;
  virtual void Process() = 0;

 protected:
  Job() = default;
  Job(const Job&) = default;
  Job& operator=(const Job&) = default;
};
