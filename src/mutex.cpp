/*
 * Thin wrappers over one default-attribute pthread mutex; Acquired uses trylock, so it never
 * blocks.
 */
#include "mutex.h"

Mutex::Mutex() { pthread_mutex_init(&_mutex, nullptr); }

Mutex::~Mutex() { pthread_mutex_destroy(&_mutex); }

void Mutex::Acquire() { pthread_mutex_lock(&_mutex); }

bool Mutex::Acquired() { return pthread_mutex_trylock(&_mutex) == 0; }

void Mutex::Release() { pthread_mutex_unlock(&_mutex); }
