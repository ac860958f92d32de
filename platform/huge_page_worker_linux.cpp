// The move of shared objects to huge pages in the background, by the one
// thread of engine processes that are otherwise single-threaded.
//
// The engine meets it at one seam, the four calls of platform.h: an object
// is queued with back_by_huge_pages once its contents are built, the work
// is held while a search runs (hold_huge_page_work) and resumed after every
// command (resume_huge_page_work), and the bench waits for it
// (wait_for_huge_pages), so that it measures the tables as a playing engine
// has them. Closing an object ends its part of the work.
//
// Shared memory gets no huge pages by itself on most systems (tmpfs mounts
// default to none), but the kernel assembles them on request since Linux 6.1
// (MADV_COLLAPSE): it copies a stretch of small pages into one huge page and
// maps that in their place, in every process that maps the stretch. Only
// stretches with at least one page in memory can be assembled, so a stretch
// is allocated first where asked. A stretch that cannot be assembled now
// (its pages in use at that moment) is tried again, then skipped; a system
// that refuses the request, or has no huge page free, ends the work on that
// object.
//
// A request can take long (the system may first have to free a 2 MB run of
// memory), so a thread of this layer does the work, at the lowest priority
// and only while the engine does not hold it (a search holds it: the move
// takes memory bandwidth and locks the pages of the stretch in hand), on a
// mapping and a descriptor of its own: the engine's thread never waits
// for it, except to close an object whose stretch is in hand, and the
// worker never touches a mapping or descriptor that the engine may close
// and reuse. The thread blocks every signal; the engine's handlers run in
// the engine's thread.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/shared_memory_linux.h"

namespace platform {

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif

namespace shm {

namespace {

struct HugeJob {
    const void* owner;  // the engine's mapping of the object; null: free slot
    int fd;             // the worker's own descriptor of the object
    std::size_t bytes;
    bool allocate;
    bool cancel;  // the engine closes the object: stop at the next stretch
    bool active;  // in the worker's hands
};
constexpr int MaxJobs = 4;
HugeJob jobs[MaxJobs];
pthread_mutex_t job_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t job_changed = PTHREAD_COND_INITIALIZER;
bool worker_started;
bool work_released;  // the engine is idle: the worker may go on

void move_object(const HugeJob& job, std::size_t index) {
    void* view = map_object(job.fd, job.bytes);
    if (view == MAP_FAILED) return;
    // A stretch whose pages another process is touching right then (EAGAIN)
    // is tried again a few times before it is left on small pages.
    constexpr int Tries = 8;
    int tries = 0;
    for (std::size_t done = 0; done + HugePage <= job.bytes;) {
        pthread_mutex_lock(&job_lock);
        while (!work_released && !jobs[index].cancel) pthread_cond_wait(&job_changed, &job_lock);
        const bool cancelled = jobs[index].cancel;
        pthread_mutex_unlock(&job_lock);
        if (cancelled) break;
        if (job.allocate && posix_fallocate(job.fd, off_t(done), off_t(HugePage)) != 0) break;
        if (madvise(static_cast<char*>(view) + done, HugePage, MADV_COLLAPSE) != 0) {
            if (errno != EAGAIN) break;
            if (++tries < Tries) {
                usleep(2000);
                continue;
            }
        }
        tries = 0;
        done += HugePage;
    }
    munmap(view, job.bytes);
}

void* huge_page_worker(void*) {
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
    pthread_mutex_lock(&job_lock);
    for (;;) {
        std::size_t next = MaxJobs;
        for (std::size_t i = 0; i < MaxJobs && next == MaxJobs; ++i)
            if (jobs[i].owner && !jobs[i].active) next = i;
        if (next == MaxJobs) {
            pthread_cond_wait(&job_changed, &job_lock);
            continue;
        }
        jobs[next].active = true;
        const HugeJob job = jobs[next];
        pthread_mutex_unlock(&job_lock);
        move_object(job, next);
        close(job.fd);
        pthread_mutex_lock(&job_lock);
        jobs[next] = HugeJob{};
        pthread_cond_broadcast(&job_changed);
    }
}

}  // namespace

// Ends the work on the object the engine maps at `owner`: a job not started
// is dropped, one in hand is stopped at its next stretch.
void end_huge_page_job(const void* owner) {
    pthread_mutex_lock(&job_lock);
    for (HugeJob& job : jobs) {
        if (job.owner != owner) continue;
        if (!job.active) {
            close(job.fd);
            job = HugeJob{};
            continue;
        }
        job.cancel = true;
        pthread_cond_broadcast(&job_changed);
        while (job.owner == owner) pthread_cond_wait(&job_changed, &job_lock);
    }
    pthread_mutex_unlock(&job_lock);
}

}  // namespace shm

using namespace shm;

void back_by_huge_pages(const SharedMemory& m, bool allocate) {
    const Region* r = region_of(m.address, m.bytes);
    if (!r || !r->shared() || r->huge || m.bytes < HugePage ||
        std::uintptr_t(m.address) % HugePage != 0)
        return;
    pthread_mutex_lock(&job_lock);
    if (!worker_started) {
        // The new thread starts with every signal blocked.
        SignalBlock block;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        worker_started = pthread_create(&thread, &attr, huge_page_worker, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    HugeJob* slot = nullptr;
    for (HugeJob& job : jobs)
        if (!job.owner && !slot) slot = &job;
    const int fd = worker_started && slot ? fcntl(m.fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0) {
        *slot = HugeJob{m.address, fd, m.bytes, allocate, false, false};
        pthread_cond_broadcast(&job_changed);
    }
    pthread_mutex_unlock(&job_lock);
}

void hold_huge_page_work() {
    pthread_mutex_lock(&job_lock);
    work_released = false;
    pthread_mutex_unlock(&job_lock);
}

void resume_huge_page_work() {
    pthread_mutex_lock(&job_lock);
    if (!work_released) {
        work_released = true;
        pthread_cond_broadcast(&job_changed);
    }
    pthread_mutex_unlock(&job_lock);
}

void wait_for_huge_pages() {
    resume_huge_page_work();
    pthread_mutex_lock(&job_lock);
    for (;;) {
        bool pending = false;
        for (const HugeJob& job : jobs) pending |= job.owner != nullptr;
        if (!pending) break;
        pthread_cond_wait(&job_changed, &job_lock);
    }
    pthread_mutex_unlock(&job_lock);
}

}  // namespace platform
