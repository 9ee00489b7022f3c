// Id manager: hands out small integer ids for objects and finds the object of an id.
//
//   IdMgr<T>::New        stores an object under the most recently freed id, else a new one
//   IdMgr<T>::Delete     frees an id (it must hold an object)
//   IdMgr<T>::Validate   the object of an id; asserts that the id exists (id 0 may be empty)
//   IdMgr<T>::Exists     whether an id holds an object; never asserts
//   IdMgr<T>::Count      ids handed out so far (the size of the table)
//   IdMgr<T>::SetLock    makes every operation hold the owner's lock
//
// Ids start at the table's current count, so id 0 is reserved only by an owner that fills it
// first. Without a lock the owner serialises access.
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

template <class T>
class IdMgr {
public:
    explicit IdMgr(u32 chunk = 64) : m_refArray(chunk), m_freeArray(chunk) {}
    IdMgr(const IdMgr&) = delete;
    IdMgr& operator=(const IdMgr&) = delete;

    void SetLock(CCritSect* lock) { m_lock = lock; }  // null: no lock

    u32 New(T* object) {
        ASSERT(object);
        Hold hold(m_lock);
        if (u32 freeCount = m_freeArray.Count()) {
            u32 index = m_freeArray.m_data[freeCount - 1];
            m_freeArray.DeleteLast();
            m_refArray[index] = object;
            return index;
        }
        return m_refArray.Add(object);
    }
    void Delete(u32 index) {
        Hold hold(m_lock);
        ASSERT(index < m_refArray.Count());
        ASSERT(m_refArray[index]);
        m_refArray[index] = nullptr;
        m_freeArray.Add(index);
    }
    T* Validate(u32 index) const {
        Hold hold(m_lock);
        ASSERT(index < m_refArray.Count());
        ASSERT(!index || m_refArray[index]);
        return m_refArray[index];
    }
    bool Exists(u32 index) const {
        Hold hold(m_lock);
        return index < m_refArray.Count() && m_refArray.m_data[index];
    }
    u32 Count() const {
        Hold hold(m_lock);
        return m_refArray.Count();
    }

private:
    class Hold {
    public:
        explicit Hold(CCritSect* lock) : m_held(lock) {
            if (m_held)
                m_held->Enter();
        }
        ~Hold() {
            if (m_held)
                m_held->Leave();
        }

    private:
        CCritSect* m_held;
    };

public:
    TArray<T*>  m_refArray;   // object of each id; null for a free id
    TArray<u32> m_freeArray;  // freed ids, the most recent last
    CCritSect*  m_lock = nullptr;
};
