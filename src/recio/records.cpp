#include "recio/records.h"
#include <cstdlib>
void BeginRecordRead(int16_t) { std::abort(); }
void ReadItem(void*, int64_t) { std::abort(); }
void EndRecordRead() { std::abort(); }
void BeginRecordWrite(int16_t) { std::abort(); }
void WriteItem(const void*, int64_t) { std::abort(); }
void EndRecordWrite() { std::abort(); }
void FinishWrittenFile(UnitConnection&, Statement) { std::abort(); }
unsigned char ReadTextByte(int16_t) { std::abort(); }
