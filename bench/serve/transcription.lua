-- wrk: every request uploads one audio file (SERVE_AUDIO) for transcription by SERVE_MODEL; at the end,
-- the latency percentiles and how many answers were not 200.
local boundary = "sablon-load-boundary"
local file = assert(io.open(os.getenv("SERVE_AUDIO"), "rb"))
local audio = file:read("*a")
file:close()

local function field(name, value, filename)
  local disposition = 'form-data; name="' .. name .. '"' .. (filename and ('; filename="' .. filename .. '"') or "")
  return "--" .. boundary .. "\r\nContent-Disposition: " .. disposition .. "\r\n\r\n" .. value .. "\r\n"
end

wrk.method = "POST"
wrk.path = "/v1/audio/transcriptions"
wrk.headers["Content-Type"] = "multipart/form-data; boundary=" .. boundary
wrk.body = field("model", os.getenv("SERVE_MODEL") or "tiny") .. field("file", audio, "talk.wav") .. "--" .. boundary .. "--\r\n"

done = function(summary, latency, requests)
  local seconds = summary.duration / 1e6
  io.write(string.format("requests %d in %.1f s: %.2f per second; refused or failed %d\n", summary.requests, seconds,
                         summary.requests / seconds, summary.errors.status + summary.errors.read + summary.errors.timeout))
  io.write(string.format("latency ms: p50 %.0f, p90 %.0f, p99 %.0f, max %.0f\n", latency:percentile(50) / 1e3,
                         latency:percentile(90) / 1e3, latency:percentile(99) / 1e3, latency.max / 1e3))
end
