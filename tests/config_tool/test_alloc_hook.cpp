// The test build's allocation hook: with SORMAT_TEST_ALLOC_FAIL=N in the environment, the N-th
// allocation through operator new after the program's main began fails with std::bad_alloc, as if
// memory were exhausted. Only the test build of sormat links it; the program allocates as usual.
#include <cstdlib>
#include <new>

int sormatMain(int argc, char **argv);

namespace
{

// Allocations left before the one that fails; 0: none fails.
long g_countdown;

bool allocationFails()
{
    return g_countdown > 0 && --g_countdown == 0;
}

}  // namespace

void *operator new(std::size_t size)
{
    void *p = allocationFails() ? nullptr : malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

// The nothrow forms too (std::stable_sort takes its buffer so): every form the hook's delete frees
// must come from malloc.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocationFails() ? nullptr : malloc(size == 0 ? 1 : size);
}

void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept
{
    return operator new(size, tag);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    free(p);
}

void operator delete(void *p) noexcept
{
    free(p);
}

void operator delete[](void *p) noexcept
{
    free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    free(p);
}

// The program's main, renamed in the test build, runs with the countdown set.
int main(int argc, char **argv)
{
    const char *text = getenv("SORMAT_TEST_ALLOC_FAIL");
    g_countdown = text != nullptr ? strtol(text, nullptr, 10) : 0;
    return sormatMain(argc, argv);
}
