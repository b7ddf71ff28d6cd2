-- Helpers for the Lua snippets of the translation texts, ${...}. A snippet
-- sees the variables of its text as globals (numbers where the text is a
-- number as Lua prints it, so "007" stays a text) and in the table Vars,
-- which the helpers read as the global Vars too; expand(id) gives another
-- text of the current language, expanded with the same variables. A snippet
-- ends at its first closing brace, so anything that needs a table lives
-- here. What this file leaves in the globals is shared by every snippet and
-- read-only once it has run.

-- The text, or the translation of id when the text is empty.
function nonEmpty(text, id)
  if text ~= nil and tostring(text) ~= "" then
    return tostring(text)
  end
  return expand(id)
end

-- The last component of a path: the kernel's name of a device.
function baseName(path)
  local name = string.match(tostring(path or ""), "([^/]+)/*$")
  return name or ""
end

-- A whole number with the language's thousands separator: 1,048,576. A text
-- that is no number is given back as it is.
function grouped(n)
  local text = tostring(n or "")
  -- Lua writes a large number with an exponent.
  if type(n) == "number" and n >= 0 and n == math.floor(n) then
    text = string.format("%.0f", n)
  end
  local digits = string.match(text, "^%d+$")
  if digits == nil then
    return text
  end
  local separator = expand("Format.ThousandsSeparator")
  local head = (#digits - 1) % 3 + 1
  local parts = { string.sub(digits, 1, head) }
  for i = head + 1, #digits, 3 do
    parts[#parts + 1] = string.sub(digits, i, i + 2)
  end
  return table.concat(parts, separator)
end

-- A number with the language's decimal separator, its whole part grouped
-- in threes as grouped does: 8,712.0.
function decimal(value, places)
  local text = string.format("%." .. (places or 1) .. "f", value)
  local whole, fraction = string.match(text, "^(%d+)%.?(%d*)$")
  if whole == nil then
    return (string.gsub(text, "%.", expand("Format.DecimalSeparator")))
  end
  if fraction == "" then
    return grouped(whole)
  end
  return grouped(whole) .. expand("Format.DecimalSeparator") .. fraction
end

-- The unit of byte counts, in decimal steps as disks are labelled, that
-- suits a count: its index in the list of units and its size.
local byteUnits = { "Format.Bytes", "Format.KB", "Format.MB", "Format.GB", "Format.TB", "Format.PB" }
local function byteUnit(bytes)
  local value = tonumber(bytes) or 0
  local unit, size = 1, 1
  while value >= 1000 and unit < #byteUnits do
    value = value / 1000
    unit = unit + 1
    size = size * 1000
  end
  return unit, size
end

-- A byte count in the unit that suits the count of reference, with one
-- decimal and its whole part grouped in threes: a place on a large device
-- in the unit of a run of bytes there, so that the run's two ends read
-- apart ("8,712.0 GB to 8,717.3 GB" of a 5.2 GB run, not "8.7 TB to 8.7
-- TB"). No bytes are no bytes in any unit.
function bytesIn(bytes, reference)
  local value = tonumber(bytes) or 0
  local unit, size = byteUnit(reference)
  if unit == 1 or value == 0 then
    return grouped(math.floor(value)) .. " " .. expand(byteUnits[1])
  end
  return decimal(value / size, 1) .. " " .. expand(byteUnits[unit])
end

-- A byte count in decimal units, as disks are labelled.
function byteSize(bytes)
  return bytesIn(bytes, bytes)
end

-- One of two byte counts, then and now: in the unit that suits it, or in
-- bytes where the two would read alike in that unit.
local function apart(bytes, thenBytes, nowBytes)
  if byteSize(thenBytes) == byteSize(nowBytes) then
    return grouped(bytes) .. " " .. expand("Format.Bytes")
  end
  return byteSize(bytes)
end

-- The size of a medium that changed since its operation was queued, then
-- or now.
function changedSize(bytes)
  return apart(bytes, Vars.OperationStatusChangedBytesThen, Vars.OperationStatusChangedBytesNow)
end

-- Where a partition that moved since its operation was queued starts on
-- its disk, then or now.
function changedStart(bytes)
  return apart(bytes, Vars.OperationStatusChangedStartThen, Vars.OperationStatusChangedStartNow)
end

-- "true" where the node of the device whose medium changed since its
-- operation was queued answers with 0 bytes now, "" otherwise, for
-- whenSet: a reader whose card was pulled, or a loop device detached, holds
-- no medium at all, not another one.
function noMedium()
  if tostring(Vars.OperationStatusChangedBytesNow or "") == "0" then
    return "true"
  end
  return ""
end

-- How the medium under an operation's device changed since the operation
-- was queued: none is there now; another size; the same size at another
-- place on its disk (a partition table written anew); or another medium of
-- the same size.
function mediumChange()
  if noMedium() ~= "" then
    return expand("OperationStatus.NoMedium")
  end
  if tostring(Vars.OperationStatusChangedBytesThen) ~= tostring(Vars.OperationStatusChangedBytesNow) then
    return expand("OperationStatus.MediumChanged")
  end
  if tostring(Vars.OperationStatusChangedStartThen) ~= tostring(Vars.OperationStatusChangedStartNow) then
    return expand("OperationStatus.MediumMoved")
  end
  return expand("OperationStatus.MediumReplaced")
end

-- Seconds as m:ss, or h:mm:ss from an hour on.
function duration(seconds)
  local s = math.floor(tonumber(seconds) or 0)
  local h = math.floor(s / 3600)
  local m = math.floor((s % 3600) / 60)
  if h > 0 then
    return string.format("%d:%02d:%02d", h, m, s % 60)
  end
  return string.format("%d:%02d", m, s % 60)
end

-- " (rate/s)" for bytes moved in microseconds; nothing when there is no rate.
function speed(bytes, microseconds)
  local b, us = tonumber(bytes) or 0, tonumber(microseconds) or 0
  if b <= 0 or us <= 0 then
    return ""
  end
  return " (" .. byteSize(b * 1000000 / us) .. expand("Format.PerSecond") .. ")"
end

-- ", n transferred (rate)" after the time a completed operation took;
-- nothing for one that moved no data of its own (a format).
function transferred(bytes, microseconds)
  if (tonumber(bytes) or 0) <= 0 then
    return ""
  end
  return expand("OperationStatus.Transferred") .. speed(bytes, microseconds)
end

-- " (8.4 MB from the start)" after the blocks of a failed transfer: where
-- the first of them lies; nothing in a row with no room for the whole
-- status, which names the blocks alone.
function failedAt()
  if tostring(Vars.OperationListInShort or "") ~= "" then
    return ""
  end
  return parenthesized(expand("OperationStatus.FailedAt"))
end

-- What failed of a transfer with the device, for a failure that was not
-- the image file's: its way (a read, a write, or the flush of writes the
-- device had taken), its blocks and where the first of them lies; when the
-- flush of the writes before a refused write failed too, their blocks
-- follow. The result comes after it unless it is the plain read or write
-- error that the words say already. Nil when no transfer failed.
local function failedTransfer(code)
  local way = tostring(Vars.OperationStatusFailedTransfer or "")
  if way == "" then
    return nil
  end
  local id = "OperationStatus.Failed" .. way .. ".Blocks"
  if tostring(Vars.OperationStatusFailedFirstBlock) == tostring(Vars.OperationStatusFailedLastBlock) then
    id = "OperationStatus.Failed" .. way .. ".Block"
  end
  local text = expand(id)
  local alsoFirst = tostring(Vars.OperationStatusAlsoFailedFirstBlock or "")
  if alsoFirst ~= "" then
    if alsoFirst == tostring(Vars.OperationStatusAlsoFailedLastBlock) then
      text = text .. expand("OperationStatus.AlsoFailedBlock")
    else
      text = text .. expand("OperationStatus.AlsoFailedBlocks")
    end
  end
  if code ~= "resIOError" then
    text = text .. expand("OperationStatus.FailedBecause")
  end
  return text
end

-- The translation of id when the value is set (not empty), else that of
-- otherID, or nothing without one.
function whenSet(value, id, otherID)
  if value ~= nil and tostring(value) ~= "" then
    return expand(id)
  end
  if otherID ~= nil then
    return expand(otherID)
  end
  return ""
end

-- " (text)" after a value, nothing when the text is empty.
function parenthesized(text)
  if text == nil or tostring(text) == "" then
    return ""
  end
  return " (" .. tostring(text) .. ")"
end

-- " · n %" while an operation runs.
function progress(state, percent)
  if state == "Running" then
    return " · " .. tostring(percent) .. " %"
  end
  return ""
end

-- The results that have words of their own when the image file failed, by
-- the side it failed on: written by a backup, read by a restore.
local imageFileCauses = {
  Write = { resReadOnly = true, resAccessDenied = true, resIOError = true, resNotFound = true,
            resDirectoryNotFound = true, resOutOfSpace = true, resAlreadyExists = true },
  Read = { resAccessDenied = true, resIOError = true, resNotFound = true,
           resDirectoryNotFound = true, resEndOfFile = true },
}

-- Whether a write was refused only for a device of the system's that did
-- not tell in time what it is made of: nothing was found to use the device,
-- and that one may only be made of it.
local function mayBeMadeOfOnly(result)
  return tostring(result or "") == "resTimeout" and Vars.OperationStatusOpenerHold == "Unanswered"
      and tostring(Vars.OperationStatusHolderName or "") ~= ""
end

-- Whether what held a refused write is an asker of this program's own,
-- still waiting for the device or a file system of it to answer: no other
-- program holds it.
local function ownAskerHolds()
  return tostring(Vars.OperationStatusOpenerOwnAsker or "") ~= ""
end

-- What did not answer the program's own asker that holds it: the file
-- system it waits on, the whole disk of the partition written, or the
-- device itself.
local function stillAsked()
  if tostring(Vars.OperationStatusOpenerMountPoint or "") ~= "" then
    return expand("OperationStatus.StillAsked.FileSystem")
  end
  if tostring(Vars.OperationStatusOpenerDisk or "") ~= "" then
    return expand("OperationStatus.StillAsked.Disk")
  end
  return expand("OperationStatus.StillAsked.Device")
end

-- Why an operation failed: the text of its result code, said of the image
-- file, by its path, when the failure was the image file's (written by a
-- backup, read by a restore) and not the device's; for a write refused
-- because a file or a folder on a volume of the device was held, that
-- volume, who held it and how (an open or mapped file, a working or root
-- folder); for a write refused because an asker of this program's own
-- still waits on it, what did not answer, never that asker as another
-- program; for a write refused only because a device of the system's may
-- be made of it, that, and not that the device is in use; for a device or
-- region smaller than one transfer, that.
local function ownCause(result, imageFileFailed, operation)
  local code = tostring(result or "")
  if code == "resBusy" and ownAskerHolds() then
    return stillAsked()
  end
  if code == "resBusy" and tostring(Vars.OperationStatusOpenerMountPoint or "") ~= "" then
    return whenSet(Vars.OperationStatusOpenerProcess,
                   "OperationStatus.HeldOn." .. tostring(Vars.OperationStatusOpenerHold),
                   "OperationStatus.FileHeldBy")
  end
  if mayBeMadeOfOnly(code) then
    return expand("OperationStatus.MayBeMadeOf")
  end
  -- Another file system covers the folder of a volume of the device: it
  -- would have come off in the volume's place.
  if code == "resBusy" and tostring(Vars.OperationStatusCoveredMountPoint or "") ~= "" then
    return expand("OperationStatus.Covered")
  end
  -- A program it ran that failed (the format's tool) says why in its own
  -- words, which the text shows as they are.
  if tostring(Vars.OperationStatusToolMessage or "") ~= "" then
    return expand("OperationStatus.ToolSaid")
  end
  -- Less than one transfer fitted: the device, or the region of it a
  -- benchmark was to measure, is too small for its settings.
  local tooSmall = tostring(Vars.OperationStatusTooSmall or "")
  if tooSmall ~= "" then
    return expand("OperationStatus.TooSmall." .. tooSmall)
  end
  -- The device's node stood for another medium than the one the operation
  -- was queued for.
  if code == "resNotReady" and tostring(Vars.OperationStatusChangedDevice or "") ~= "" then
    return mediumChange()
  end
  -- An image path refused for a part of it another user can change says
  -- which part and who.
  local unsafe = tostring(Vars.OperationStatusUnsafePathKind or "")
  if unsafe ~= "" then
    return expand("ImageFile.UnsafePath." .. unsafe)
  end
  local deviceFailed = imageFileFailed == nil or tostring(imageFileFailed) == ""
  -- A transfer with the device that failed says which and where.
  local transfer = deviceFailed and failedTransfer(code)
  if transfer then
    return transfer
  end
  -- Start could not check its device, since no program that reads the
  -- disks may run, and the run did not touch it: which file may not run,
  -- and why, as Start said.
  if code == "resAccessDenied" and tostring(Vars.OperationStatusAskerRefusal or "") ~= "" then
    return expand("OperationStatus.NotAsked")
  end
  -- Start found the folder of its image file not answering in time, and
  -- the run touched neither the image nor the device.
  if code == "resTimeout" and tostring(Vars.OperationStatusImageUnanswered or "") ~= "" then
    return expand("ImageFile.Unanswered")
  end
  -- Start found its device's node to be something else than the listed
  -- device, and the run did not open it.
  if code == "resNotReady" and tostring(Vars.OperationStatusNotTheDevice or "") ~= "" then
    return expand("OperationStatus.NotTheDevice")
  end
  -- Its device was no longer listed when it was to run.
  if deviceFailed and code == "resNotReady" and tostring(Vars.DeviceGone or "") ~= "" then
    return expand("OperationStatus.DeviceGone")
  end
  -- An image shorter than its device ended early, also when that was found
  -- before it was read.
  if deviceFailed and code ~= "resEndOfFile" then
    return expand("Result." .. code)
  end
  local side = "Write"
  if operation == "RepairRestore" then
    side = "Read"
  end
  if imageFileCauses[side][code] then
    return expand("ImageFile." .. side .. "." .. code)
  end
  return expand("ImageFile." .. side)
end

-- A read refused for the checks a write after it in its run needs says
-- so first, and which write: alone, it would not have met them.
function cause(result, imageFileFailed, operation)
  return whenSet(Vars.OperationStatusWriteAfter, "OperationStatus.WriteAfter") ..
         ownCause(result, imageFileFailed, operation)
end

-- Whether the operation was cancelled: it failed because of the cancel, or
-- ended while it waited (by the cancel, or by a backup of its device that
-- did not complete).
local function cancelled()
  return Vars.OperationStatusState == "Failed" and Vars.OperationStatusResult == "resCancelled"
end

-- Whether the operation failed before its work began (refused, its image
-- file not made, its device gone or holding another medium): it did not
-- run, and its row, tooltip and report say so alike. Asked after
-- cancelled, which has words of its own.
local function neverRan()
  return Vars.OperationStatusState == "Failed" and tostring(Vars.OperationStatusRan or "") == ""
end

-- After the time of a cancelled restore: how much of the image it wrote
-- (the text of id), so that a half-restored device is not taken for whole;
-- nothing for any other operation.
function restored(id)
  if Vars.OperationName ~= "RepairRestore" or tostring(Vars.OperationStatusStarted or "") == "" then
    return ""
  end
  if (tonumber(Vars.OperationStatusCurrentSector) or 0) == 0 then
    return expand("OperationStatus.RestoredNothing")
  end
  return expand(id)
end

-- Whether the operation counts what it writes to its device: every write
-- but a format, whose tool writes as it sees fit.
local function countsWrites()
  return Vars.OperationIOType == "Write" and tostring(Vars.OperationName or "") ~= "RepairFormat"
end

-- After the time of a cancelled write test, write benchmark or wipe: how
-- much it wrote over (of the device, or of the region the benchmark
-- measures), with the rate, as a completed one says, or that it wrote
-- nothing; nothing for any other operation (a restore says it with
-- restored).
function writtenOver()
  if not countsWrites() or Vars.OperationName == "RepairRestore" then
    return ""
  end
  if (tonumber(Vars.OperationStatusIOByteCount) or 0) <= 0 then
    return expand("OperationStatus.WrittenNothing")
  end
  return transferred(Vars.OperationStatusIOByteCount, Vars.OperationStatusUSElapsed)
end

-- After the cause of a write that failed once it had begun: how much it
-- had written (a restore: of the image, and which blocks), so that a
-- device it left half written is taken neither for untouched nor for
-- whole; nothing for any other operation.
function writtenBefore()
  if not countsWrites() or tostring(Vars.OperationStatusRan or "") == "" then
    return ""
  end
  if (tonumber(Vars.OperationStatusIOByteCount) or 0) == 0 then
    return expand("OperationStatus.WrittenBefore.Nothing")
  end
  if Vars.OperationName == "RepairRestore" then
    return expand("OperationStatus.WrittenBefore.RepairRestore")
  end
  return expand("OperationStatus.WrittenBefore")
end

-- A cancelled operation's text under prefix, or the one text of an
-- operation that was cancelled before it started: while its start waited,
-- or before its transfers began (while the look for what else uses its
-- device waited).
local function cancelledText(prefix)
  if tostring(Vars.OperationStatusStarted or "") == "" or tostring(Vars.OperationStatusRan or "") == "" then
    return expand("OperationStatus.NotStarted")
  end
  return expand(prefix .. "Cancelled")
end

-- The system's device that held a refused write, with the texts under
-- prefix; one that did not tell in time what it is made of is not said to
-- hold it, only that it may be made of it.
local function systemHolder(prefix)
  if Vars.OperationStatusOpenerHold == "Unanswered" then
    return expand("OperationStatus.MayBeMadeOf")
  end
  return expand(prefix .. "HeldBy")
end

-- " (…)" after the cause of a refused write: the partition overlapping
-- the one written that held it, and the process (with how it held it: a
-- descriptor, a mapping, a mount in its mount namespace) or
-- the system's device that held it (or may be made of it), unless the
-- cause has named that already, and the whole disk of the partition
-- written when that was what it held; nothing when none is known.
function holder()
  local parts = {}
  if tostring(Vars.OperationStatusOverlapName or "") ~= "" then
    parts[#parts + 1] = whenSet(Vars.OperationStatusOverlapMountPoint,
                                "OperationStatus.OverlapsMounted", "OperationStatus.Overlaps")
  end
  if tostring(Vars.OperationStatusOpenerMountPoint or "") == "" and not ownAskerHolds() then
    local prefix = "OperationStatus."
    if tostring(Vars.OperationStatusOpenerDisk or "") ~= "" then
      prefix = "OperationStatus.Disk"
    end
    if tostring(Vars.OperationStatusOpenerProcess or "") ~= "" then
      if Vars.OperationStatusOpenerHold == "Mapped" then
        parts[#parts + 1] = expand(prefix .. "MappedIn")
      elseif Vars.OperationStatusOpenerHold == "MountedElsewhere" then
        parts[#parts + 1] = expand(prefix .. "MountedElsewhere")
      else
        parts[#parts + 1] = expand(prefix .. "OpenIn")
      end
    elseif tostring(Vars.OperationStatusHolderName or "") ~= ""
        and not mayBeMadeOfOnly(Vars.OperationStatusResult) then
      parts[#parts + 1] = systemHolder(prefix)
    end
  end
  return parenthesized(table.concat(parts, ", "))
end

-- Who holds the device, as shortly as a row of the queue needs it: the
-- process (or the system's own device, or what did not answer this
-- program's own asker) and the partition it overlaps,
-- without how or where, which the whole status says; "" when none is
-- known.
function rowHolder()
  local parts = {}
  if tostring(Vars.OperationStatusOverlapName or "") ~= "" then
    parts[#parts + 1] = expand("OperationStatus.Overlaps")
  end
  if ownAskerHolds() then
    parts[#parts + 1] = stillAsked()
  elseif tostring(Vars.OperationStatusOpenerProcess or "") ~= "" then
    parts[#parts + 1] = expand("OperationList.InUseBy")
  elseif tostring(Vars.OperationStatusHolderName or "") ~= "" then
    parts[#parts + 1] = systemHolder("OperationStatus.")
  end
  return table.concat(parts, ", ")
end

-- Why an operation failed, in its row. Where the row has no room for the
-- whole reason (OperationListInShort set), a write refused because the
-- device is in use names who holds it and nothing more: that is what the
-- user acts on; a read refused for the write after it in its run names
-- that write, without which it would have run; an operation whose
-- device's medium changed since it was queued names the device, without
-- the sizes, or says it holds none; a program that failed gives its words
-- alone.
function rowCause()
  local result = tostring(Vars.OperationStatusResult or "")
  if tostring(Vars.OperationListInShort or "") ~= "" and tostring(Vars.OperationStatusToolMessage or "") ~= "" then
    return expand("OperationList.ToolSaid")
  end
  if tostring(Vars.OperationListInShort or "") ~= "" and result == "resBusy" then
    if tostring(Vars.OperationStatusWriteAfter or "") ~= "" then
      return expand("OperationList.WriteAfter")
    end
    local held = rowHolder()
    if held ~= "" then
      return held
    end
  end
  if tostring(Vars.OperationListInShort or "") ~= "" and result == "resNotReady"
      and tostring(Vars.OperationStatusChangedDevice or "") ~= "" then
    return whenSet(noMedium(), "OperationStatus.NoMedium", "OperationList.MediumChanged")
  end
  return expand("OperationList.Cause")
end

-- The status line of a row of the queue: what matters first and short, so
-- that it fits the row; the reasons are in fullStatus. One that failed
-- before its work began says it did not run, as fullStatus does.
function rowStatus()
  local state = tostring(Vars.OperationStatusState or "")
  local final = state == "Completed" or state == "Failed"
  local outcome = state
  if neverRan() then
    outcome = "NotRun"
  end
  local notMounted = tostring(Vars.OperationStatusNotMountedAgain or "") ~= ""
  local leftUnmounted = tostring(Vars.OperationStatusLeftUnmounted or "") ~= ""
  if cancelled() then
    if notMounted then
      return cancelledText("OperationList.NotMountedAgain.")
    end
    if leftUnmounted then
      return cancelledText("OperationList.LeftUnmounted.")
    end
    return cancelledText("OperationList.")
  end
  if final and notMounted then
    return expand("OperationList.NotMountedAgain." .. outcome)
  end
  if final and leftUnmounted then
    return expand("OperationList.LeftUnmounted." .. outcome)
  end
  if state == "Completed" and tostring(Vars.OperationStatusMountedWithFewerOptions or "") ~= "" then
    return expand("OperationList.FewerOptions")
  end
  if state == "Completed" and tostring(Vars.OperationStatusMountedWithoutPeers or "") ~= "" then
    return expand("OperationList.WithoutPeers")
  end
  if state == "Completed" and (tostring(Vars.OperationStatusMountedReadWrite or "") ~= ""
      or tostring(Vars.OperationStatusMountedReadWriteElsewhere or "") ~= "") then
    return expand("OperationList.MountedReadWrite")
  end
  if state == "Failed" then
    return expand("OperationList." .. outcome)
  end
  return expand("OperationStatus." .. state)
end

-- The notes after the figures of an operation's whole status, each "; …"
-- and only where it applies: one line per note.
function notes()
  local parts = {}
  local function add(value, id)
    if value ~= nil and tostring(value) ~= "" then
      parts[#parts + 1] = expand(id)
    end
  end
  add(Vars.OperationStartMovedBack, "OperationStatus.StartMovedBack")
  if Vars.OperationStatusState == "Completed" then
    add(Vars.OperationStatusMountedReadWrite, "OperationStatus.MountedReadWrite")
    add(Vars.OperationStatusMountedReadWriteElsewhere, "OperationStatus.MountedReadWriteElsewhere")
  end
  add(Vars.OperationStatusNotMountedAgain, "OperationStatus.NotMountedAgain")
  add(Vars.OperationStatusMountedWithFewerOptions, "OperationStatus.MountedWithFewerOptions")
  add(Vars.OperationStatusMountedWithoutPeers, "OperationStatus.MountedWithoutPeers")
  add(Vars.OperationStatusLeftUnmounted, "OperationStatus.LeftUnmounted")
  return table.concat(parts)
end

-- The whole status, with every reason and note: the row's tooltip, the
-- report and the log. A write a failed backup ended says so: no one
-- cancelled it; one whose backup Start refused says that, and why: that
-- backup did not fail, it never ran. One that failed before its work began
-- (refused, or its device gone) says it did not run, not how long it took.
function fullStatus()
  if cancelled() then
    if tostring(Vars.OperationStatusStarted or "") == ""
        and tostring(Vars.OperationStatusBackupIncomplete or "") ~= "" then
      return whenSet(Vars.OperationStatusBackupRefused, "OperationStatus.NotStarted.BackupRefused",
                     "OperationStatus.NotStarted.BackupIncomplete")
    end
    return cancelledText("OperationStatus.")
  end
  if neverRan() then
    return expand("OperationStatus.NotRun")
  end
  return expand("OperationStatus." .. tostring(Vars.OperationStatusState or ""))
end

-- Where a volume is mounted; one mounted nowhere here but in another mount
-- namespace is in use all the same, and is said to be mounted there.
function mountText(mountCount)
  if (tonumber(mountCount) or 0) > 0 then
    return expand("Device.MountedAt")
  end
  return whenSet(Vars.MountedElsewhereProcess, "Device.MountedElsewhere", "Device.NotMounted")
end

-- The translation of oneID when n is 1, else that of manyID: a sentence
-- about one thing or about several. A count that is missing counts as
-- several.
function byCount(n, oneID, manyID)
  if tonumber(n) == 1 then
    return expand(oneID)
  end
  return expand(manyID)
end

-- "n things", with the word for one and the word for several.
function count(n, oneID, manyID)
  local value = tonumber(n) or 0
  if value == 1 then
    return "1 " .. expand(oneID)
  end
  return grouped(value) .. " " .. expand(manyID)
end

-- Why something was not known, from the texts under prefix: the reason's
-- name and, for what could not be read, the result code of what failed.
function unknownBecause(prefix, reason, result)
  return expand(prefix .. "." .. tostring(reason or "")) .. parenthesized(whenSet(result, "Result." .. tostring(result)))
end

-- Why what a volume holds is not known (ContentsUnknown, ContentsResult).
function contentsReason(reason, result)
  return unknownBecause("Contents", reason, result)
end

-- Why the used and free figures of a volume's file system are not known
-- (FiguresUnknown, FiguresResult).
function figuresReason(reason, result)
  return unknownBecause("Figures", reason, result)
end

-- What a disk holds where that is no count of volumes: not known (and why),
-- a partition table the system lists no partitions of, or, read whole,
-- nothing at all; "" for a disk whose volumes are counted. Its whole
-- medium, listed beneath it to be formatted, is none of its volumes.
function diskContents()
  if tostring(Vars.ContentsUnknown or "") ~= "" then
    return expand("Device.ContentsUnknown")
  end
  if tostring(Vars.PartitionTable or "") ~= "" then
    return expand("Device.PartitionTable")
  end
  if tostring(Vars.EmptyMedium or "") ~= "" then
    return expand("Device.EmptyMedium")
  end
  return ""
end

-- How many volumes a disk holds, or what it holds where that is no count
-- (diskContents).
function volumes()
  local contents = diskContents()
  if contents ~= "" then
    return contents
  end
  return count(Vars.LogicalDeviceCount, "Device.OneVolume", "Device.Volumes")
end

-- The name of an operation as the queue, the questions and the report give
-- it: a wipe with its method, since two wipes in one queue look alike
-- otherwise.
local function titleOf(name, method)
  if method ~= nil and tostring(method) ~= "" then
    return expand("Operation." .. tostring(name) .. "." .. tostring(method))
  end
  return expand("Operation." .. tostring(name))
end

function operationTitle()
  return titleOf(Vars.OperationName, Vars.OperationWipeMethod)
end

-- The name of the write after a read in its run that the read was refused
-- for, as the queue names it.
function writeAfterTitle()
  return titleOf(Vars.OperationStatusWriteAfter, Vars.OperationStatusWriteAfterMethod)
end

-- The header of an operation's wizard page: what runs on which device. A
-- backup and a restore name the device as what they copy, so that the image
-- file never reads as lying on it.
function wizardHeader()
  local name = tostring(Vars.OperationName)
  if name == "RepairBackup" or name == "RepairRestore" then
    return expand("OperationPage.WizardHeader." .. name)
  end
  return expand("OperationPage.WizardHeader.OnDevice")
end

-- The translation of id for an operation that ran to an end of its own,
-- completed or failed; nothing for one that waits, runs or was cancelled,
-- which has no result to tell.
function whenRan(id)
  local state = Vars.OperationStatusState
  if state == "Completed" or (state == "Failed" and not cancelled()) then
    return expand(id)
  end
  return ""
end

-- The device of an operation whose device is gone: as it was queued, said
-- to be gone, or only said to be gone where it was never listed (no device
-- variables), under the text of id.
local function goneDevice(id)
  if Vars.DeviceClass ~= nil then
    return expand(id .. "." .. tostring(Vars.DeviceClass)) .. expand("Device.GoneNote")
  end
  return expand("Device.Gone")
end

-- The device in the header of an operation's row whose device is gone.
function goneDeviceName()
  return goneDevice("Device.Name")
end

-- The device part of a report entry.
function deviceSummary()
  if Vars.DeviceClass == nil or tostring(Vars.DeviceGone or "") ~= "" then
    return goneDevice("Device.Summary")
  end
  return expand("Device.Summary." .. Vars.DeviceClass)
end

-- An <img> element for an icon file of the report, nothing without one.
function image(file)
  if file == nil or file == "" then
    return ""
  end
  return '<img src="' .. file .. '">'
end
