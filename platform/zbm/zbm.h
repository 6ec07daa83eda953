/* zbm: the queue-manager API.
 *
 * Every call ends with a completion code (ZBCC_*) and a reason (ZBRC_*) that it
 * always sets. Calls may come from any thread; a connection handle may be used
 * by one thread at a time, as with any queue-manager connection. The records
 * passed in are read during the call only; nothing is kept after it returns. */
#ifndef ZBM_ZBM_H
#define ZBM_ZBM_H

#include "zbm/zbm_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to the named queue manager (48 characters, blank- or NUL-ended;
 * all blanks = the default one) and gives a connection handle. */
void ZBCONN(const ZBCHAR* QMgrName, ZBHCONN* Hconn, ZBLONG* CompCode, ZBLONG* Reason);

/* Backs out the connection's unit of work, closes its handles and resets *Hconn to 0. */
void ZBDISC(ZBHCONN* Hconn, ZBLONG* CompCode, ZBLONG* Reason);

/* Opens the object that *ObjDesc names. The descriptor's ObjectName is written
 * back with the resolved name (the new dynamic queue for a model queue). */
void ZBOPEN(ZBHCONN Hconn, ZBOD* ObjDesc, ZBLONG Options, ZBHOBJ* Hobj,
            ZBLONG* CompCode, ZBLONG* Reason);

/* Closes *Hobj and resets it to 0; a temporary dynamic queue is deleted. */
void ZBCLOSE(ZBHCONN Hconn, ZBHOBJ* Hobj, ZBLONG Options, ZBLONG* CompCode, ZBLONG* Reason);

/* Gets (or browses) one message into Buffer. *DataLength is the full length of
 * the message as delivered, which exceeds BufferLength after a truncation. */
void ZBGET(ZBHCONN Hconn, ZBHOBJ Hobj, ZBMD* MsgDesc, ZBGMO* GetMsgOpts,
           ZBLONG BufferLength, void* Buffer, ZBLONG* DataLength,
           ZBLONG* CompCode, ZBLONG* Reason);

/* Puts one message on an open queue; the descriptor gets MsgId and context back. */
void ZBPUT(ZBHCONN Hconn, ZBHOBJ Hobj, ZBMD* MsgDesc, ZBPMO* PutMsgOpts,
           ZBLONG BufferLength, const void* Buffer, ZBLONG* CompCode, ZBLONG* Reason);

/* Open, put and close in one call. */
void ZBPUT1(ZBHCONN Hconn, ZBOD* ObjDesc, ZBMD* MsgDesc, ZBPMO* PutMsgOpts,
            ZBLONG BufferLength, const void* Buffer, ZBLONG* CompCode, ZBLONG* Reason);

/* Inquires attributes: integers land in IntAttrs in selector order, character
 * values are concatenated into CharAttrs, each at its fixed width. */
void ZBINQ(ZBHCONN Hconn, ZBHOBJ Hobj, ZBLONG SelectorCount, const ZBLONG* Selectors,
           ZBLONG IntAttrCount, ZBLONG* IntAttrs, ZBLONG CharAttrLength, ZBCHAR* CharAttrs,
           ZBLONG* CompCode, ZBLONG* Reason);

/* Ends the connection's unit of work: syncpoint puts become visible, syncpoint
 * gets are removed for good. */
void ZBCMIT(ZBHCONN Hconn, ZBLONG* CompCode, ZBLONG* Reason);

/* Undoes the connection's unit of work: syncpoint puts vanish, syncpoint gets
 * return to their place with BackoutCount raised. */
void ZBBACK(ZBHCONN Hconn, ZBLONG* CompCode, ZBLONG* Reason);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZBM_ZBM_H */
