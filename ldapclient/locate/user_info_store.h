// Per-user defaults of the LDAP client in the current user's registry: a
// default user DN, a default user password and the default domain in which
// servers are located.
//
// The password is stored only scrambled under a pass phrase the caller
// supplies: a blob of random size with a random salt, the secret enciphered
// with a SHA-1 keystream, and a check value. Reading with a wrong pass
// phrase (or a damaged blob) does not fail: it hands back a made-up password
// derived from the pass phrase and the blob, so a wrong pass phrase cannot be
// told from the right one by the result.
//
// Every buffer handed out is new (malloc'd), NUL-terminated, the caller's to
// free(); clear a password before freeing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win/types.h"

inline constexpr int LDAP_STORE_INAPPROPRIATE_MATCHING = 18;  // stored with another type
inline constexpr int LDAP_STORE_NO_SUCH_OBJECT = 32;          // not stored
inline constexpr int LDAP_STORE_UNWILLING_TO_PERFORM = 53;    // the registry refuses

// Registry key of the values below HKEY_CURRENT_USER.
inline constexpr const char* LDAP_USER_STORE_KEY = "SOFTWARE\\Vantrel\\LDAP";

// DN (null: delete). 0 or 53.
int ldap_set_default_dn(const char* dn);
// 0; 32 not stored; 18 stored with another type; 90.
int ldap_get_default_dn(char** dn);
int ldap_set_default_domain(const char* domain);
int ldap_get_default_domain(char** domain);
// Stores `secret` (len bytes; null deletes the value) scrambled under the
// pass phrase. 0; 89 when a secret is given without a pass phrase; 90; 53.
int ldap_set_default_password(const char* pass_phrase, const void* secret, std::size_t len);
// The stored password (or a made-up one, see above) and its length. 0; 89
// without a pass phrase or out pointers; 32; 18; 90.
int ldap_get_default_password(const char* pass_phrase, char** password, std::size_t* len);

// Writes a value, creating the key when missing. 0 or 53.
int ldap_reg_write(HKEY root, const char* key, const char* name, const void* data, DWORD type, DWORD size);
// Reads a value into a new buffer (one zero byte added behind the data).
// wanted_type -1 takes any type. 0; 32 when the key or value cannot be read;
// 18 when the type differs; 90.
int ldap_reg_read(HKEY root, const char* key, const char* name, long wanted_type, void** data, DWORD* type,
                  DWORD* size);
// The same for value `name` of the open key `key`, for every reader of
// registry values: a value that another program rewrites between the size
// query and the read is asked again. *absent (when given) tells a value
// that does not exist from one that could not be read.
int ldap_reg_query(HKEY key, const char* name, long wanted_type, void** data, DWORD* type, DWORD* size,
                   bool* absent = nullptr);
// Deletes a value; an absent key or value is no error. 0 or 53.
int ldap_reg_delete(HKEY root, const char* key, const char* name);

// The scrambled form of len secret bytes under the pass phrase, in a new
// blob of *blob_size bytes. 0, 89 or 90.
int ldap_scramble_secret(const char* pass_phrase, const void* secret, std::size_t len, unsigned char** blob,
                         std::size_t* blob_size);
// The secret of a blob, or the made-up password when the blob or the pass
// phrase does not check out. 0 or 90.
int ldap_unscramble_secret(const char* pass_phrase, const unsigned char* blob, std::size_t blob_size,
                           char** secret, std::size_t* len);
// The made-up password for this pass phrase and blob. 0 or 90.
int ldap_decoy_password(const char* pass_phrase, const unsigned char* blob, std::size_t blob_size, char** password,
                        std::size_t* len);
// XOR of the 32-bit little-endian words of the bytes; a short tail is
// padded with zero bytes.
std::uint32_t ldap_fold32(const void* data, std::size_t len);
