#!/usr/bin/env python3
"""Writes a hostile receiver stream for a seed: valid, damaged and cut NMEA
sentences and SiRF frames (messages 41, 4, 27, 29 and others, short and long,
odd values), with noise between them."""
import random, struct, sys
r = random.Random(int(sys.argv[1]))
def cks(b):
    x=0
    for c in b: x^=c
    return x
def nmea(body, mode=None):
    b = body.encode('latin1')
    m = mode if mode is not None else r.choice(['ok','ok','ok','lower','nock','star','bad'])
    if m=='ok': return b'$'+b+b'*%02X\r\n'%cks(b)
    if m=='lower': return b'$'+b+b'*%02x\r\n'%cks(b)
    if m=='nock': return b'$'+b+b'\r\n'
    if m=='star': return b'$'+b+b'*\r\n'
    return b'$'+b+b'*%02X\r\n'%((cks(b)+1)&255)
def num(a,b,d): return ('%.'+str(d)+'f')%r.uniform(a,b)
def maybe(s): return s if r.random()<0.85 else r.choice(['','x','1e3','-5','00','.5','9'*12])
def tm(): return maybe('%02d%02d%02d.%03d'%(r.randrange(24),r.randrange(60),r.randrange(60),r.randrange(1000))) if r.random()<0.9 else r.choice(['','12','1234'])
def lat(): return maybe('%02d%07.4f'%(r.randrange(90),r.uniform(0,59.9999)))
def lon(): return maybe('%03d%07.4f'%(r.randrange(180),r.uniform(0,59.9999)))
def sentence():
    k = r.randrange(12)
    if k==0: f=['GPGGA',tm(),lat(),r.choice('NS'),lon(),r.choice('EW'),maybe(str(r.choice([0,1,2,4,6,9]))),maybe('%02d'%r.randrange(13)),maybe(num(0,20,1)),maybe(num(-100,3000,1)),'M',maybe(num(-50,60,1)),'M',maybe(num(0,30,1)),'0000']
    elif k==1: f=['GPGLL',lat(),r.choice('NS'),lon(),r.choice('EW'),tm(),'A']+(['A'] if r.random()<0.5 else [])
    elif k==2: f=['GPGSA','A','3']+['%02d'%r.randrange(33) for _ in range(12)]+[maybe(num(0,9,1)),maybe(num(0,9,2)),maybe(num(0,9,1))]
    elif k==3:
        tot=r.choice([1,2,3,4,'x']); m=r.choice([0,1,2,3,4,5,256,257]) ; nb=r.randrange(1,5)
        f=['GPGSV',str(tot),str(m),str(r.randrange(20))]
        for _ in range(nb): f+=[str(r.choice([r.randrange(1,33),r.randrange(100,200)])),'%02d'%r.randrange(90),'%03d'%r.randrange(360),maybe('%02d'%r.randrange(60))]
    elif k==4: f=['GPRMC',tm(),'A',lat(),r.choice('NS'),lon(),r.choice('EW'),maybe(num(0,100,2)),maybe(num(0,360,2)),maybe('%02d%02d%02d'%(r.randrange(1,32),r.randrange(1,13),r.randrange(100))),'','']+(['A'] if r.random()<0.5 else [])
    elif k==5: f=['GPVTG',maybe(num(0,360,2)),'T','','M',maybe(num(0,100,2)),'N',num(0,100,1),'K']+(['A'] if r.random()<0.5 else [])
    elif k==6: f=['PSRFTXT'+r.choice(['','Version 2.3','x'])]+([r.choice(['hello','a,b','']) ] if r.random()<0.7 else [])
    elif k==7: f=[r.choice(['GPZDA','GPMSS','PSRF150','GNGGA','gpgga','GPGRS','X'])]+['1']*r.randrange(5)
    elif k==8: f=['GPGSV']+['1']*r.randrange(0,30)
    elif k==9: f=[r.choice(['GPGGA','GPRMC','GPVTG','GPGLL','GPGSA'])]+[r.choice(['','1','12','123456','1234.5678'])]*r.randrange(0,25)
    elif k==10: f=['A'*r.randrange(200,300)]
    else: f=['GPGGA']+[''] * 14
    return nmea(','.join(f))
def sirfframe(p, good=True):
    s = sum(p) & 0x7FFF
    if not good: s ^= r.choice([1,0x100,0x8000])
    return b'\xa0\xa2'+struct.pack('>H',len(p))+p+struct.pack('>H',s)+b'\xb0\xb3'
def rb(n): return bytes(r.randrange(256) for _ in range(n))
def msg():
    k = r.randrange(8)
    if k==0:
        p = bytearray(rb(91)); p[0]=41
        if r.random()<0.5: p[13]=r.randrange(1,13); p[14]=r.randrange(1,32); p[15]=r.randrange(24); p[16]=r.randrange(60); struct.pack_into('>H',p,11,r.randrange(1990,2030))
        if r.random()<0.2: p = p[:r.randrange(1,91)]
        elif r.random()<0.2: p += rb(r.randrange(1,20))
    elif k==1:
        p = bytearray(rb(188)); p[0]=4; p[7]=r.choice([0,1,2,5,12,13,255])
        if r.random()<0.3:
            for i in range(12): p[8+15*i+3]=0; p[8+15*i+4]=r.choice([0xBF,0xFF,0x3F])
        if r.random()<0.2: p = p[:r.randrange(1,188)]
    elif k==2:
        p = bytearray(rb(52)); p[0]=27; p[1]=r.choice([0,1,2,3,4,5,200])
        if r.random()<0.2: p = p[:r.randrange(1,52)]
    elif k==3:
        p = bytearray(rb(26)); p[0]=29; p[5]=r.choice([0,1,2,3,4,7])
        struct.pack_into('>f',p,6,r.choice([r.uniform(-100,100),1e30,-3.4e38,float('nan'),float('inf')]))
        struct.pack_into('>f',p,14,r.choice([r.uniform(0,60),1e20,float('-inf')]))
        if r.random()<0.1: p = p[:r.randrange(1,26)]
    elif k==4: p = bytes([r.choice([2,6,9,10,11,12,14,15,18,19,43,50,255])])+rb(r.randrange(0,40))
    else:
        # many 29s in a row to fill lines
        return b''.join(sirfframe(bytes([29])+struct.pack('>H',r.randrange(65536))+rb(2)+bytes([1])+struct.pack('>f',r.uniform(-1e6,1e6))+rb(4)+struct.pack('>f',r.uniform(0,1e6))+rb(8)) for _ in range(r.randrange(10,60)))
    return sirfframe(bytes(p), r.random()<0.9)
out = bytearray()
for _ in range(r.randrange(50,400)):
    c = r.random()
    if c<0.45: out+=sentence()
    elif c<0.85: out+=msg()
    elif c<0.92: out+=rb(r.randrange(1,30))
    else:
        s = sentence() if r.random()<0.5 else msg()
        i = r.randrange(len(s)); out+=s[:i]
sys.stdout.buffer.write(out)
