/*
 * Frees a libxml2 block through the free function that libxml2 reports as current.
 */
#include "documents/model/XmlMemory.h"

#include <libxml/xmlmemory.h>

namespace qv {

void XmlMemory::release(void* block)
{
    xmlFreeFunc free = nullptr;
    xmlMemGet(&free, nullptr, nullptr, nullptr);
    free(block);
}

} // namespace qv
