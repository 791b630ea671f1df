/*
 * Returns the one engine lock, built once on its first call.
 */
#include "engine/archiver/CVEngineLock.h"

TCVEngineLock& EngineLock() {
    static TCVEngineLock lock;
    return lock;
}
