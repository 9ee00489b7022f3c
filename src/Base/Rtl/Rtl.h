// Core runtime library: the services every module stands on. Include this header, or the
// focused header of the one service a file needs.
//
//   Containers   Array.h      TArray, TArrayExact: growable arrays (ArrayCalcAlloc growth policy)
//                List.h       TLink, TList: intrusive doubly linked lists
//                Hash.h       THashLink, THash: intrusive hash tables (string and value keys)
//                HashKey.h    BlockHash, HashKey32/64/128: the byte-table hash
//                PriQ.h       TPriQ, TPriority*: array heaps of self-placing nodes
//                BitArray.h   CBitArray: trimmed bit arrays
//                IdMgr.h      IdMgr: small integer ids for objects
//                Fifo.h       TFifo: ring-buffer queue
//                SortArray.h  TSortArray: sorted array with binary search
//                IdCache.h    IdCache: set of non-zero ids
//                BTree.h      CBTree, TBTree: fixed-size records in a B-tree of order 17
//   Memory       Spare.h      CSpare: pool of equal-sized elements
//                Space.h      SpaceAlloc, SpaceFree: cached scratch buffers
//                MemPrim.h    MemMove, MemSet, MemZero, MemCmp, MemCopy32, MemAllocUntagged
//                Ring.h       RingSetOwner, RingDissolve: rings of nodes sharing an owner
//   Text         Str.h        Str*: copy, compare, hash, format, tokens, numbers, UTF-8
//                StrUtf8Whole.h  StrUtf8EncodeWhole, StrUtf8DecodeWhole: UTF-8 as peers read it
//                Guid.h       Guid, GuidFromString, GuidToString
//                TokenTable.h CTokenTable: keyword recognition in running text
//                Uni.h        Uni*: script ranges, letters, CJK ideograph sets
//                Path.h       PathCombine, PathGetDir, PathSetExt, ...: building paths
//   Numbers      Math.h       Math*: rounding, bit positions, fast 1/x, 1/sqrt, sqrt, geometry
//                Crc.h        CrcCompute: CRC-32
//                Color.h      Color*: dye averaging, HSL conversions
//   Process      Log.h        LogMsg, LogMsgOnce, LogQueue*, LogFile*: the log and its sinks
//                CmdParse.h   CmdParserCreate, CmdParse, CmdGetValue: the command-line parser
//   Data         Base64.h     Base64Encode, Base64Decode
//                BitStream.h  CBitReader, CBitWriter: LSB-first bit streams
//                Upgrade.h    UpgradeChainRun: data upgraded step by step
//                Riff.h       RiffOpen, RiffCreate, RiffChunkLock, RiffSave: the chunked container
//                Handle.h     CRefObject, HandleCreate, HandleGetObject, HandleClose: handles
//                Prop.h       PropContext*, PropGetSlot: per-context module state
//                Time.h       TimeGetMs, TimeGetFileTime, TimeContext*: the game's clock
//                Rand.h       RandSeed, RandUnsigned, CRandom: random generators
//   Identity     Product.h    ProductGet*: product names, program id, build number
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Base64.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/BitStream.h"
#include "Base/Rtl/CmdParse.h"
#include "Base/Rtl/Color.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/Guid.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/IdCache.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/MemPrim.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Ring.h"
#include "Base/Rtl/SortArray.h"
#include "Base/Rtl/Space.h"
#include "Base/Rtl/Spare.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/TokenTable.h"
#include "Base/Rtl/Uni.h"
#include "Base/Rtl/Upgrade.h"
