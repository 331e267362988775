#pragma once

namespace qv {

// What libxml2 hands back to be freed (a string, an attribute's value) goes back through the
// function it allocates with, asked of it: the program names none of its variables, so it is
// opened on the first document read, not at every start.
class XmlMemory {
public:
    XmlMemory() = delete;

    static void release(void* block);
};

} // namespace qv
