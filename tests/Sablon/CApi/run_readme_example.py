"""Runs the README's Python example as written: run_readme_example.py README LIBRARY MODEL_FOLDER AUDIO_FILE"""
import re
import subprocess
import sys

readme, *arguments = sys.argv[1:]
with open(readme, encoding="utf-8") as text:
    blocks = re.findall(r"^```python\n(.*?)^```", text.read(), re.MULTILINE | re.DOTALL)
if len(blocks) != 1:
    sys.exit(f"expected one Python example in {readme}, found {len(blocks)}")
run = subprocess.run([sys.executable, "-c", blocks[0], *arguments], capture_output=True, text=True)
sys.stderr.write(run.stderr)
print(run.stdout)
if run.returncode != 0:
    sys.exit(f"the example failed with status {run.returncode}")
if not run.stdout.startswith("sablon "):
    sys.exit("the example did not print the version first")
