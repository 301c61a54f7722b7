// The module's catalogue messages: key and default text. The default texts
// are GBK bytes (code page 936), as the host expects them; the comment next
// to each gives the text.
#ifndef QEV_CORE_MESSAGES_H
#define QEV_CORE_MESSAGES_H

constexpr const char* kCatalogue = "qev.dll";

// The module's own texts that several parts give, as hosts see them.
constexpr const char* kNotOpenMessage = "Module not open!";
constexpr const char* kNoMemoryMessage = "No memory!";
constexpr const char* kModuleBusyMessage = "Module busy";

constexpr const char* kMsg002Key = "QEV_MSG_002";
// 请首先删除容器中内容 (first remove the container's content)
constexpr const char* kMsg002Default = "\xc7\xeb\xca\xd7\xcf\xc8\xc9\xbe\xb3\xfd\xc8\xdd\xc6\xf7\xd6\xd0\xc4\xda\xc8\xdd";

constexpr const char* kMsg007Key = "QEV_MSG_007";
// 使用中或非空，无法删除 (in use or not empty, cannot delete)
constexpr const char* kMsg007Default =
    "\xca\xb9\xd3\xc3\xd6\xd0\xbb\xf2\xb7\xc7\xbf\xd5\xa3\xac\xce\xde\xb7\xa8\xc9\xbe\xb3\xfd";

constexpr const char* kMsg009Key = "QEV_MSG_009";
// fNode信息冲突 (fNode information conflicts)
constexpr const char* kMsg009Default = "fNode\xd0\xc5\xcf\xa2\xb3\xe5\xcd\xbb";

constexpr const char* kMsg062Key = "QEV_MSG_062";
// 无可编辑属性 (no editable attributes)
constexpr const char* kMsg062Default = "\xce\xde\xbf\xc9\xb1\xe0\xbc\xad\xca\xf4\xd0\xd4";

#endif
