// Every failure number of the program: 6000 plus a code, reported after the
// letter F, or after M for a floating-point trap (base/run_failure.h prints
// the report). Where each is raised stands beside it.
#pragma once

// The configuration text ("a.txt", textio/config_reader.cpp).
constexpr int kFailIntegerRange = 6100;    // an integer beyond 32 bits
constexpr int kFailDoubleRange = 6102;     // a real beyond the double-precision range
constexpr int kFailSingleRange = 6104;     // a real beyond the single-precision range
constexpr int kFailSecondHash = 6302;      // radix form with a second '#'
constexpr int kFailRadixBase = 6303;       // radix form with a base outside 2 to 36
constexpr int kFailRepeatCount = 6502;     // a repeat count that is not a positive integer
constexpr int kFailRepeatOwed = 6503;      // a second '*' while copies are still owed
constexpr int kFailUnknownName = 6511;     // a name that is not a variable of the group
constexpr int kFailSubscriptDigit = 6804;  // a subscript that does not begin with a digit
constexpr int kFailSubscriptRange = 6805;  // a subscript or section outside 1 to 20
constexpr int kFailBoxCount = 6806;        // KZON above the 20 boxes of the table, or below 0

// Opening a unit (recio/open_unit.cpp).
constexpr int kFailDevice = 6202;            // the name denotes a device
constexpr int kFailOpenRefused = 6411;       // a refusal for a reason not listed below
constexpr int kFailInvalidName = 6412;       // the system rejects the name or the request as invalid
constexpr int kFailAlreadyConnected = 6413;  // the file or the unit is connected already
constexpr int kFailAccessDenied = 6414;      // access denied in every mode
constexpr int kFailExists = 6415;            // the file to be created exists already
constexpr int kFailNoSuchPath = 6416;        // the file or a folder on its path does not exist
constexpr int kFailTooManyFiles = 6417;      // the process has too many files open
constexpr int kFailUnitTableFull = 6418;     // all 61 units are in use

// Reading and writing a unit's file (recio/) and the console (textio/).
constexpr int kFailTypedLineTooLong = 6407;  // a typed line of more than 132 bytes with its line end
constexpr int kFailBadFraming = 6419;      // no file marker, or a trailing byte differs from its leading one
constexpr int kFailWriteRefused = 6421;    // access denied, region locked, unit opened read-only
constexpr int kFailDiskFull = 6422;        // no space left on the device
constexpr int kFailWriteFailed = 6423;     // any other write shortfall
constexpr int kFailNotRecordUnit = 6424;   // a transfer on a unit not connected to a file of its kind
constexpr int kFailPlaceChanged = 6425;    // the file's name leads to another file than the one opened
constexpr int kFailReadError = 6500;       // the system could not read
constexpr int kFailEndOfFile = 6501;       // the end of a file or of console input
constexpr int kFailRecordTooShort = 6508;  // a record that ends while an item still wants bytes

// The records of a mesh (mesh/).
constexpr int kFailNodeOutsideMesh = 6530;  // an element names a node outside 0..nz-1
constexpr int kFailZoneCodeRange = 6531;    // a zone code outside 0 to 19
constexpr int kFailNegativeCount = 6532;    // a count below 0 in record 1 of an XYZ file

// An allocation that failed, wherever it was.
constexpr int kFailNoMemory = 6700;

// Floating-point traps (base/fp_traps.cpp), reported with the letter M.
constexpr int kTrapInvalid = 6101;
constexpr int kTrapDivideByZero = 6103;
constexpr int kTrapOverflow = 6104;
