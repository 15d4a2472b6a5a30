// The memory procedures the compiler calls for copies and clears of whole objects. All
// memory of the program lies in its one segment, so DS = ES and a string instruction
// covers every case.
#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

// Overlapping ranges with the destination above the source are copied from the top down.
void* memmove(void* destination, const void* source, size_t count) {
    if (destination <= source || count == 0) return memcpy(destination, source, count);
    char* d = static_cast<char*>(destination) + count - 1;
    const char* s = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}
}
